#!/usr/bin/env python3
"""Writes the import libraries that the end-to-end tests open through the file dialog.

make_fixtures.py OUTDIR LLVM_DLLTOOL

Well-formed libraries come from llvm-dlltool (an independent writer); the damaged
ones, the empty one and the one with twin members come from the tests' archive
writer (tests/support/archive_writer.py), where each damaged case changes one
named thing; so do the libraries of the abuse test: hostile counts, offsets and
sizes, and large ones.
"""
import os
import random
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from archive_writer import (COUNT_POSITION, IMPORT_CODE, IMPORT_CONST, IMPORT_DATA,  # noqa: E402
                            NAME_NAME, NAME_NOPREFIX, NAME_ORDINAL, NAME_UNDECORATE,
                            OFFSETS_POSITION, SIGNATURE, archive, short_import)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def dlltool(tool, outdir, name, definition, *extra):
    def_path = os.path.join(outdir, name + ".def")
    with open(def_path, "w") as f:
        f.write(definition)
    subprocess.run([tool, "-m", "i386", *extra, "-d", def_path,
                    "-l", os.path.join(outdir, name + ".lib")], check=True)
    os.remove(def_path)


GOOD = [
    short_import(b"OpenWidget", b"widgets.dll", IMPORT_CODE, NAME_NAME, 0x1A),
    short_import(b"g_widgetCount", b"widgets.dll", IMPORT_DATA, NAME_NOPREFIX, 3),
    short_import(b"", b"widgets.dll", IMPORT_CODE, NAME_ORDINAL, 0x7),
]


ONE_IMPORT = [short_import(b"OpenWidget", b"widgets.dll")]


def hostile_counts(outdir):
    """Counts, offsets and Size fields that claim gigabytes the file does not hold."""
    one = ONE_IMPORT
    rows = {
        "member-count-ffffffff": archive(one, member_count=0xFFFFFFFF),
        "member-count-40000000": archive(one, member_count=0x40000000),
        "member-count-3fffffff": archive(one, member_count=0x3FFFFFFF),
        "member-count-80000000-table-of-1m": archive(
            one, member_count=0x80000000, offsets=[0x44] * (1 << 20)),
        "symbol-count-ffffffff": archive(one, symbol_count=0xFFFFFFFF, symbol_indices=[]),
        "symbol-count-80000000": archive(one, symbol_count=0x80000000, symbol_indices=[]),
        "symbol-count-7fffffff": archive(one, symbol_count=0x7FFFFFFF, symbol_indices=[]),
        "offsets-ffffffff": archive(one, offsets=[0xFFFFFFFF] * 100000),
        "offsets-80000000": archive(one, offsets=[0x80000000] * 100000),
        "offsets-7fffffff": archive(one, offsets=[0x7FFFFFFF] * 100000),
        "size-9999999999": archive(one, first_size=b"9999999999"),
        "size-2147483647": archive(one, first_size=b"2147483647"),
        "size-minus-999999999": archive(one, first_size=b"-999999999"),
    }
    for name, data in rows.items():
        write(os.path.join(outdir, "hostile-%s.lib" % name), data)


def no_line_breaks(value):
    return all(byte not in (0x0A, 0x0D) for byte in struct.pack("<I", value))


def table_start():
    """Where the offset table begins when the first linker member is 4 bytes."""
    return OFFSETS_POSITION


def large_inputs(outdir, scattered_count, long_run_members):
    """Large libraries that are sound enough to be read to their end.

    The dump's output is split into lines at line feeds, so no byte a line can
    be read from is a line feed or a carriage return: the members' headers end
    in a blank instead, and no offset or hint holds one.
    """
    rng = random.Random(1)
    # Just under 1 MiB, its offsets scattered over everything after the member
    # count: into the table itself, headers, names, anywhere 80 bytes remain.
    members = []
    size = table_start() + 4 * scattered_count + 4
    hint = 0
    while size < (1 << 20) - 200:
        hint += 1
        while not no_line_breaks(hint):
            hint += 1
        name = b"Fn%07d" % len(members)
        member = short_import(name, b"scatter.dll", IMPORT_CODE + len(members) % 3,
                              NAME_NAME + len(members) % 3, hint & 0xFFFF)
        assert len(member) % 2 == 0
        members.append(member)
        size += 60 + len(member)
    offsets = []
    while len(offsets) < scattered_count:
        offset = rng.randrange(table_start(), size - 80 + 1)
        if no_line_breaks(offset):
            offsets.append(offset)
    data = archive(members, offsets=offsets, end_header=b"` ")
    assert len(data) == size <= (1 << 20)
    assert b"\n" not in data[table_start():] and b"\r" not in data[table_start():]
    write(os.path.join(outdir, "scattered-1mib.lib"), data)

    # Members pointing into one name of 512 KiB, in a shuffled order: each name
    # fills its field and the rest of the run is skipped to reach the DLL name.
    run = 512 * 1024
    long_member = short_import(b"r" * run, b"run.dll")
    member_at = table_start() + 4 * long_run_members + 4
    offsets = [member_at + i * (run - 100) // long_run_members for i in range(long_run_members)]
    rng.shuffle(offsets)
    write(os.path.join(outdir, "long-run.lib"), archive([long_member], offsets=offsets))


def main():
    outdir, tool = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)

    # Data and constants stand before code in the file, so the list must sort.
    dlltool(tool, outdir, "widgets", """LIBRARY widgets.dll
EXPORTS
  g_widgetCount DATA
  kWidgetMagic CONSTANT
  OpenWidget @3
  _CloseWidget@4
  ResetWidget @7 NONAME
  ?Draw@Widget@@QAEXXZ
  WidgetDescriptionForTheVeryLongestLineInTheWholeLibraryWhichSetsTheWidth
""")
    dlltool(tool, outdir, "gadgets", """LIBRARY gadgets.dll
EXPORTS
  _MakeGadget@8
  GadgetTable DATA
  FreeGadget @12
""", "-k")

    # Two members that decode alike, and a name with a byte above 127 (e-acute in 1252).
    twin = short_import(b"Twin", b"twins.dll", IMPORT_CODE, NAME_NAME, 5)
    write(os.path.join(outdir, "twins.lib"), archive([
        twin, short_import(b"Caf\xe9", b"twins.dll", IMPORT_DATA, NAME_NAME, 1), twin, twin]))
    write(os.path.join(outdir, "empty.lib"), archive([]))
    # The find tests' library: one hint, so the list sorts by name: BeginWidget,
    # CloseWidget, Filler00 to Filler39, OpenWidget, openwidget_raw, ZzzLastNeedle,
    # more lines than the list shows at once.
    names = [b"OpenWidget", b"openwidget_raw", b"ZzzLastNeedle", b"BeginWidget", b"CloseWidget"]
    names += [b"Filler%02d" % i for i in range(40)]
    write(os.path.join(outdir, "find.lib"), archive([
        short_import(name, b"find.dll", IMPORT_CODE, NAME_NAME, 0) for name in names]))
    # The longest lines: a 600-character name spills into the DLL field, and a
    # 499-character name with a DLL name of 700 characters fills both fields.
    write(os.path.join(outdir, "long-names.lib"), archive([
        short_import(b"N" * 550 + b"S" * 50, b"long.dll", IMPORT_CODE, NAME_NAME, 0xFFFF),
        short_import(b"M" * 499, b"D" * 700, IMPORT_DATA, NAME_UNDECORATE, 0),
        short_import(b"Short", b"long.dll", IMPORT_CONST, NAME_NOPREFIX, 1)]))

    damaged = {
        # the signature cut short, then wrong
        "1": SIGNATURE[:5],
        "2": b"!<arch>?" + bytes(100),
        # the first member header cut short
        "3": archive(GOOD, cut=8 + 30),
        # a negative Size moves before the start of the file
        "4": archive(GOOD, first_size=b"-100"),
        # a Size beyond the end of the file: the second header cannot be read
        "5": archive(GOOD, first_size=b"999999999"),
        # the member count cut short
        "6": archive(GOOD, cut=COUNT_POSITION + 2),
        # an offset table shorter than the member count
        "7": archive(GOOD, member_count=1000, cut=OFFSETS_POSITION + 8),
        # the symbol count cut short
        "8": archive(GOOD, cut=OFFSETS_POSITION + 12 + 1),
        # an index table shorter than the symbol count
        "9": archive(GOOD, symbol_count=3, symbol_indices=[1], cut=OFFSETS_POSITION + 12 + 4 + 2),
    }
    # Members 0 and 1 are read, then member 2 fails: its offset is 2^31, past the
    # end of the file, or leaves fewer than 20 bytes after its header.
    good = archive(GOOD)
    positions = list(struct.unpack_from("<3I", good, OFFSETS_POSITION))
    damaged["10"] = archive(GOOD, offsets=positions[:2] + [0x80000000])
    damaged["11"] = archive(GOOD, offsets=positions[:2] + [len(good) + 1000])
    damaged["12"] = archive(GOOD, offsets=positions[:2] + [len(good) - 60 - 10])
    for number, data in damaged.items():
        write(os.path.join(outdir, "damaged-%s.lib" % number), data)
    # Tables too big for a 32-bit address space.
    write(os.path.join(outdir, "huge-offsets.lib"), archive(GOOD, member_count=0xFFFFFFFF))
    write(os.path.join(outdir, "huge-indices.lib"), archive(GOOD, symbol_count=0xFFFFFFFF, symbol_indices=[]))

    hostile_counts(outdir)
    large_inputs(outdir, scattered_count=100000, long_run_members=20000)

    # The tests hold this one open so that quenlark cannot open it.
    shutil.copyfile(os.path.join(outdir, "widgets.lib"), os.path.join(outdir, "locked.lib"))

    # A path with blanks and a character outside ASCII (e-acute, in code page 1252).
    spaced = os.path.join(outdir, "dir with spaces \u00e9")
    os.makedirs(spaced, exist_ok=True)
    shutil.copyfile(os.path.join(outdir, "gadgets.lib"),
                    os.path.join(spaced, "lib caf\u00e9.lib"))


if __name__ == "__main__":
    main()
