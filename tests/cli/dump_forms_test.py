#!/usr/bin/env python3
"""Two things a planted fault got past before: how JSON and TSV write each single
byte inside an otherwise valid UTF-8 name, and --ignore-hints against a change
of the ordinal alone (the header field a hint shares) and every other change kind.

    dump_forms_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR
"""

import base64
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)

ARGS = None
NAME_ORDINAL, NAME_NAME, NAME_NOPREFIX, NAME_UNDECORATE = 0, 1, 2, 3
IMPORT_DATA = 1
# A valid UTF-8 name around the byte: "Café" before it, "日x" after.
BEFORE, AFTER = "Caf\u00e9".encode(), "\u65e5x".encode()


def run(*args):
    return dump_options.run(ARGS, *args, timeout=120)[:2]


def put(name, data):
    return dump_options.put(ARGS.workdir, name, data)


def json_value(byte):
    """The symbol's JSON value by JSON's rules (RFC 8259) and the base64 rule of
    names that are no UTF-8: a byte of 0x80 or more alone breaks the UTF-8 (a
    stray continuation byte, or a lead byte followed by 日's lead byte)."""
    name = BEFORE + bytes([byte]) + AFTER
    if byte >= 0x80:
        return b'null,"symbol_bytes":"' + base64.b64encode(name) + b'"'
    named = {0x09: b"\\t", 0x0a: b"\\n", 0x0d: b"\\r", 0x22: b'\\"', 0x5c: b"\\\\"}
    if byte in named:
        middle = named[byte]
    elif byte < 0x20:
        middle = b"\\u%04x" % byte  # backspace and form feed too, not \b and \f
    else:
        middle = bytes([byte])
    return b'"' + BEFORE + middle + AFTER + b'"'


def tsv_cell(byte):
    """The symbol's TSV cell: tab, line feed, carriage return and backslash as
    \\t, \\n, \\r and \\\\, every other byte as it is."""
    escaped = {0x09: b"\\t", 0x0a: b"\\n", 0x0d: b"\\r", 0x5c: b"\\\\"}
    return BEFORE + escaped.get(byte, bytes([byte])) + AFTER


class NameEscapes(unittest.TestCase):
    """Every byte but 0 (which ends a name) once, one member each, in member order."""

    BYTES = list(range(1, 256))

    @classmethod
    def setUpClass(cls):
        members = [Import(BEFORE + bytes([b]) + AFTER, hint=b) for b in cls.BYTES]
        cls.lib = put("escapes/bytes.lib", Library(members).bytes())

    def test_json_writes_each_byte_by_the_rules(self):
        status, out = run("--json", self.lib)
        self.assertEqual(status, 0)
        lines = out.split(b"\n")[:-1]
        self.assertEqual(len(lines), len(self.BYTES))
        for byte, line in zip(self.BYTES, lines):
            with self.subTest(byte="0x%02x" % byte):
                value = json_value(byte)
                self.assertIn(b'"symbol":' + value + b',', line)
                # The import name of a name import is the symbol, written alike.
                self.assertIn(b'"import_name":' + value.replace(b"symbol_bytes", b"import_name_bytes")
                              + b',', line)
                parsed = json.loads(line)
                if byte < 0x80:
                    self.assertEqual(parsed["symbol"].encode(), BEFORE + bytes([byte]) + AFTER)
                else:
                    self.assertIsNone(parsed["symbol"])

    def test_tsv_writes_each_byte_by_the_rules(self):
        status, out = run("--tsv", self.lib)
        self.assertEqual(status, 0)
        rows = out.split(b"\n")[1:-1]
        self.assertEqual(len(rows), len(self.BYTES))
        for byte, row in zip(self.BYTES, rows):
            with self.subTest(byte="0x%02x" % byte):
                cells = row.split(b"\t")
                self.assertEqual(cells[10], tsv_cell(byte))  # symbol
                self.assertEqual(cells[11], tsv_cell(byte))  # import_name


class IgnoreHints(unittest.TestCase):
    """A change of nothing but the hint is left out; every other change, alone or
    with a hint's, is kept exactly as without the option."""

    # (label, old imports, new imports, the reason, left out with --ignore-hints)
    ROWS = [
        ("hint alone", [Import("Open", hint=1)], [Import("Open", hint=2)], "hint changed", True),
        ("ordinal alone", [Import("Open", name_type=NAME_ORDINAL, hint=4)],
         [Import("Open", name_type=NAME_ORDINAL, hint=5)], "ordinal changed", False),
        ("type", [Import("Open")], [Import("Open", type=IMPORT_DATA)], "type changed", False),
        ("type and hint", [Import("Open", hint=1)], [Import("Open", type=IMPORT_DATA, hint=2)],
         "type changed, hint changed", False),
        ("name type", [Import("Open")], [Import("Open", name_type=NAME_UNDECORATE)],
         "name type changed", False),
        ("name type and hint", [Import("Open", hint=1)],
         [Import("Open", name_type=NAME_UNDECORATE, hint=2)], "name type changed, hint changed",
         False),
        ("symbol", [Import("_Open@4", name_type=NAME_UNDECORATE)],
         [Import("_Open@8", name_type=NAME_UNDECORATE)], "symbol changed", False),
        ("DLL case", [Import("Open")], [Import("Open", dll="Widgets.dll")], "DLL case changed",
         False),
        ("DLL case and hint", [Import("Open", hint=1)], [Import("Open", dll="Widgets.dll", hint=2)],
         "DLL case changed, hint changed", False),
        ("now by ordinal", [Import("Open", hint=3)], [Import("Open", name_type=NAME_ORDINAL, hint=3)],
         "now imported by ordinal", False),
        ("now by name", [Import("Open", name_type=NAME_ORDINAL, hint=3)], [Import("Open", hint=3)],
         "now imported by name", False),
        ("removed", [Import("Open"), Import("Gone")], [Import("Open")], "removed", False),
        ("added", [Import("Open")], [Import("Open"), Import("New")], "added", False),
        ("duplicated", [Import("Open")], [Import("Open"), Import("Open")], "duplicated", False),
    ]

    def diff(self, label, old, new, *extra):
        a = put("hints/%s/old.lib" % label, Library(old).bytes())
        b = put("hints/%s/new.lib" % label, Library(new).bytes())
        return run("--diff", "--json", *extra, a, b)

    def test_each_change_kind(self):
        for label, old, new, reason, left_out in self.ROWS:
            with self.subTest(change=label):
                status, out = self.diff(label, old, new)
                changes = [json.loads(line) for line in out.splitlines()]
                self.assertEqual([c["reason"] for c in changes], [reason])
                self.assertIn(status, (4, 12))
                ignoring = self.diff(label, old, new, "--ignore-hints")
                self.assertEqual(ignoring, (0, b"") if left_out else (status, out))

    def test_hint_changes_among_others(self):
        # Each kept change keeps its place; only the hint-only one goes.
        old = [Import("A", hint=1), Import("B", name_type=NAME_ORDINAL, hint=7), Import("C", hint=1)]
        new = [Import("A", hint=2), Import("B", name_type=NAME_ORDINAL, hint=8), Import("C", hint=1,
                                                                                        type=IMPORT_DATA)]
        status, out = self.diff("mixed", old, new, "--ignore-hints")
        self.assertEqual([json.loads(line)["reason"] for line in out.splitlines()],
                         ["ordinal changed", "type changed"])
        self.assertEqual(status, 12)


if __name__ == "__main__":
    ARGS, rest = dump_options.parse(dump_options.parser())
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    unittest.main(argv=[sys.argv[0]] + rest)
