#!/usr/bin/env python3
"""Writes the libraries of the code page tests (code_page_test.cpp).

make_code_page_fixtures.py OUTDIR

File names are written as Unicode (UTF-8 on disk, as Wine reads them), one
folder per ANSI code page the tests run under. Names inside the libraries are
bytes of that code page. Each library's lines are spelled out in the test.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from make_fixtures import (IMPORT_CODE, IMPORT_CONST, IMPORT_DATA, NAME_NAME, archive,
                           short_import, write)


def one_line(name, dll, hint):
    return archive([short_import(name, dll, IMPORT_CODE, NAME_NAME, hint)])


# What a path the code page can spell holds, and the two sides of a path it
# cannot spell: the named file and the file its best-fit spelling names.
SPELLABLE = one_line(b"FromTheSpelledPath", b"spelled.dll", 0x11)
NAMED = one_line(b"FromTheNamedFile", b"named.dll", 0x22)
BEST_FIT = one_line(b"FromTheBestFitSpelling", b"other.dll", 0x33)


def high_bytes_1252():
    """Every byte from 0x80 to 0xff, 32 to a name, in import names and a DLL name."""
    names = [bytes(range(start, start + 32)) for start in (0x80, 0xA0, 0xC0, 0xE0)]
    members = [short_import(name, b"high.dll", IMPORT_CODE, NAME_NAME, i)
               for i, name in enumerate(names)]
    members.append(short_import(b"Caf\xe9", b"\x80\xff.dll", IMPORT_DATA, NAME_NAME, 4))
    return archive(members)


# Code page 932: double-byte pairs whose lead bytes run from 0x81 to 0xfc and
# whose second bytes include '@', '[', '\\', '{' and bytes above 0x7f; and
# half-width katakana, single bytes from 0xa1 to 0xdf.
DOUBLE_BYTE_NAMES = [
    b"\x93\xfa\x96\x7b\x8c\xea",  # 日本語
    b"\x95\x5c\x83\x5c\x81\x5b",  # 表ソー
    b"\x8a\xbf\x8e\x9a\x87\x54\xfa\x40",  # 漢字Ⅰⅰ
    b"\xe0\x40\xea\xa4\x81\xfc\x88\x9f\x9f\xfc\xfc\x4b\x81\x80",  # 漾熙◯亜滌黑÷
    b"\xb1\xb2\xb3\xdf\xa1",  # ｱｲｳﾟ｡
]


def double_byte_932():
    members = [short_import(name, b"\x93\xfa\x96\x7b.dll", IMPORT_CODE, NAME_NAME, i)
               for i, name in enumerate(DOUBLE_BYTE_NAMES)]
    # The widest line: many wide characters.
    members.append(short_import(b"\x8a\xbf\x8e\x9a" * 12, b"wide.dll", IMPORT_CONST, NAME_NAME, 5))
    return archive(members)


def put(outdir, relative, data):
    path = os.path.join(outdir, *relative.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write(path, data)


def main():
    outdir = sys.argv[1]
    # Code page 1252: the euro sign is 0x80 there (not in Latin-1), the
    # y-diaeresis 0xff; e-macron is missing and best-fits to "e".
    put(outdir, "1252/prix \u20ac\u00ff/\u00e9t\u00e9.lib", SPELLABLE)
    put(outdir, "1252/high-bytes.lib", high_bytes_1252())
    put(outdir, "1252/caf\u0113.lib", NAMED)
    put(outdir, "1252/cafe.lib", BEST_FIT)
    # Code page 932: the second byte of 表 (0x95 0x5c) is a backslash, here
    # just before a real one; e-acute is missing and best-fits to "e", and the
    # yen sign is missing and best-fits to a backslash, a folder boundary.
    put(outdir, "932/\u65e5\u672c\u8868/\u30bd.lib", SPELLABLE)
    put(outdir, "932/double-byte.lib", double_byte_932())
    put(outdir, "932/caf\u00e9.lib", NAMED)
    put(outdir, "932/cafe.lib", BEST_FIT)
    put(outdir, "932/yen\u00a5sign.lib", NAMED)
    put(outdir, "932/yen/sign.lib", BEST_FIT)


if __name__ == "__main__":
    main()
