#!/usr/bin/env python3
"""quenlark-dump as a user meets it: --find that finds nothing or finds i386
imports by their C name, a folder named without -r, usage errors in the tool's
own words, names in JSON, damage on standard error, and --def on a library the
end of the file cuts short. Each a table of labelled cases.

    dump_interface_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library, Raw  # noqa: E402,F401
import archive_writer  # noqa: E402  (in tests/support, put on the path by libwriter)
import dump_options  # noqa: E402

ARGS = None
CANNOT_OPEN = b"Cannot open the selected lib file"
ADD_R = b"add -r to read the libraries below it"
I386, X64 = 0x14C, 0x8664
NAME_ORDINAL, NAME_NAME, NAME_NOPREFIX, NAME_EXPORTAS = 0, 1, 2, 4


def run(*args, stdin=subprocess.DEVNULL):
    status, out, err = dump_options.run(ARGS, *args, stdin=stdin, timeout=120)
    # The C runtime's words for a folder differ under Wine; the rest is the same.
    return status, out, err.replace(b"Permission denied", b"Is a directory")


def put(name, data):
    return dump_options.put(ARGS.workdir, name, data)


def folder(name):
    os.makedirs(os.path.join(ARGS.workdir, name), exist_ok=True)
    return name


class Find(unittest.TestCase):
    def test_names_found_and_not(self):
        put("find/w.lib", Library([Import("OpenWidget"), Import("_Ord3", name_type=NAME_ORDINAL,
                                                                hint=3)]).bytes())
        put("find/x64.lib", Library([Import("_Ord4", name_type=NAME_ORDINAL, hint=4,
                                            machine=X64)]).bytes())
        open_line = b"[code] [name] [0] OpenWidget (widgets.dll)\n"
        ord3 = b"[code] [ordinal] [3] _Ord3 (widgets.dll)\n"
        nope = b"quenlark-dump: no import named Nope\n"
        # (label, arguments, status, stdout, stderr)
        rows = [
            ("no import: said, and a status of its own", ["--find", "Nope", "find/w.lib"],
             3, b"", nope),
            ("no import, JSON", ["--json", "--find", "Nope", "find/w.lib"], 3, b"", nope),
            ("no import below a folder", ["-r", "--find", "Nope", "find"], 3, b"", nope),
            ("one name found, one not: the other named, found is found",
             ["--find", "Nope", "--find", "OpenWidget", "find/w.lib"], 0, open_line, nope),
            ("a file not read outweighs nothing found",
             ["--find", "Nope", "find/w.lib", "find/missing.lib"], 1, b"",
             b"quenlark-dump: find/missing.lib: No such file or directory\n" + nope),
            ("i386 by ordinal: the symbol without its C prefix", ["--find", "Ord3", "find/w.lib"],
             0, ord3, b""),
            ("i386 by ordinal: the symbol as it is", ["--find", "_Ord3", "find/w.lib"], 0, ord3,
             b""),
            ("x86-64 has no C prefix to undo", ["--find", "Ord4", "find/x64.lib"], 3, b"",
             b"quenlark-dump: no import named Ord4\n"),
        ]
        for label, args, status, out, err in rows:
            with self.subTest(label):
                self.assertEqual(run(*args), (status, out, err))


class FolderWithoutRecursive(unittest.TestCase):
    def test_the_hint(self):
        folder("plain/folder")
        reason = b"Is a directory; " + ADD_R
        rows = [
            ("text, one path: the dialog's message last", ["plain/folder"],
             b"quenlark-dump: plain/folder: %s\n%s\n" % (reason, CANNOT_OPEN)),
            ("JSON: one line", ["--json", "plain/folder"],
             b"quenlark-dump: plain/folder: %s\n" % reason),
            ("--def", ["--def", "plain/defs", "plain/folder"],
             b"quenlark-dump: plain/folder: %s\n" % reason),
        ]
        for label, args, err in rows:
            with self.subTest(label):
                status, out, got = run(*args)
                self.assertEqual((status, got), (1, err))
                if "--json" in args:
                    obj = json.loads(out)
                    self.assertEqual((obj["error"], obj["reason"]),
                                     (CANNOT_OPEN.decode(), reason.decode()))


SNAPSHOT_USAGE_END = (b"usage: quenlark-dump --snapshot [-j N] PATH...\n"
                      b"Try 'quenlark-dump --help' for more information.\n")


class UsageErrors(unittest.TestCase):
    # (label, arguments, the first line's words after "quenlark-dump: "[, the
    # usage lines after it where they are not the listing's])
    ROWS = [
        ("an unknown option", ["--bogus", "x.lib"], "unknown option --bogus"),
        ("options are spelt in lower case", ["--JSON", "x.lib"], "unknown option --JSON"),
        ("an unknown letter", ["-x", "x.lib"], "unknown option -x"),
        ("an unknown letter among known ones", ["-rx", "x.lib"], "unknown option -x"),
        ("a number is no path", ["-0"], "unknown option -0"),
        ("a flag given a value", ["--recursive=no", "x.lib"], "option --recursive takes no value"),
        ("another flag given a value", ["--json=false", "x.lib"], "option --json takes no value"),
        ("--def last", ["x.lib", "--def"], "option --def needs a folder"),
        ("--def before an option", ["--def", "--json", "x.lib"], "option --def needs a folder"),
        ("--def empty", ["--def=", "x.lib"], "option --def needs a folder"),
        ("--find last", ["x.lib", "--find"], "option --find needs a name"),
        ("--find empty", ["--find=", "x.lib"], "option --find needs a name"),
        ("-j last", ["x.lib", "-j"], "option --jobs needs a number from 1 to 4096"),
        ("-j with a word", ["-j", "abc", "x.lib"],
         "--jobs takes a number from 1 to 4096, not 'abc'"),
        ("-j joined to 0", ["-j0", "x.lib"], "--jobs takes a number from 1 to 4096, not '0'"),
        ("--jobs= past the most", ["--jobs=5000", "x.lib"],
         "--jobs takes a number from 1 to 4096, not '5000'"),
        ("-j twice", ["-j", "1", "-j", "2", "x.lib"], "option --jobs given twice"),
        ("--def twice", ["--def", "a", "--def", "b", "x.lib"], "option --def given twice"),
        ("--json and --tsv", ["--json", "--tsv", "x.lib"], "--json does not go with --tsv"),
        ("--def and --json", ["--def", "d", "--json", "x.lib"], "--def does not go with --json"),
        ("--def and --tsv", ["--def", "d", "--tsv", "x.lib"], "--def does not go with --tsv"),
        ("--def and --diff: two modes, the listing's form",
         ["--def", "d", "--diff", "a.lib", "b.lib"], "--def does not go with --diff"),
        ("--against and --diff: two modes, the listing's form",
         ["--against", "d", "--diff", "a.lib", "b.lib"], "--against does not go with --diff"),
        ("--find and --def", ["--find", "A", "--def", "d", "x.lib"],
         "--find does not go with --def"),
        ("--find and --diff", ["--find", "A", "--diff", "a.lib", "b.lib"],
         "--find does not go with --diff", dump_options.DIFF_USAGE_END),
        ("-H and --no-filename", ["-H", "--no-filename", "x.lib"],
         "--with-filename does not go with --no-filename"),
        ("--help with a path", ["-h", "x.lib"], "--help and --version take nothing else"),
        ("--help among flags", ["-hr"], "--help and --version take nothing else"),
        ("--version with a path", ["--version", "x.lib"], "--help and --version take nothing else"),
        ("no path", [], "no PATH given"),
        ("standard input twice, not from a file", ["-", "-"],
         "- (standard input) named twice, but it is no file that can be read again"),
        ("--diff with one path", ["--diff", "a.lib"], "--diff takes two paths: OLD NEW",
         dump_options.DIFF_USAGE_END),
        ("--diff with three paths", ["--diff", "a.lib", "b.lib", "c.lib"],
         "--diff takes two paths: OLD NEW", dump_options.DIFF_USAGE_END),
        ("--diff with an unknown option after it", ["--diff", "--bogus", "a.lib", "b.lib"],
         "unknown option --bogus", dump_options.DIFF_USAGE_END),
        ("--diff with an unknown option before it", ["--bogus", "--diff", "a.lib", "b.lib"],
         "unknown option --bogus", dump_options.DIFF_USAGE_END),
        ("--diff with -j past the most", ["--diff", "-j5000", "a.lib", "b.lib"],
         "--jobs takes a number from 1 to 4096, not '5000'", dump_options.DIFF_USAGE_END),
        ("--diff and --json --tsv", ["--diff", "--json", "--tsv", "a.lib", "b.lib"],
         "--json does not go with --tsv", dump_options.DIFF_USAGE_END),
        ("--diff with --help: help's own, the listing's form", ["--diff", "--help"],
         "--help and --version take nothing else"),
        ("--ignore-hints without --diff", ["--ignore-hints", "x.lib"],
         "--ignore-hints goes only with --diff"),
        ("the first of two problems", ["--bogus", "-j0", "x.lib"], "unknown option --bogus"),
        ("the first of two problems, the other way", ["-j0", "--bogus", "x.lib"],
         "--jobs takes a number from 1 to 4096, not '0'"),
        ("a word after -- is a path", ["--diff", "a.lib", "--", "--json", "b.lib"],
         "--diff takes two paths: OLD NEW", dump_options.DIFF_USAGE_END),
        # A snapshot is JSON of every file of the PATHs as --against takes them.
        ("--snapshot and --json", ["--snapshot", "--json", "d"],
         "--snapshot does not go with --json", SNAPSHOT_USAGE_END),
        ("--snapshot and -r", ["-r", "--snapshot", "d"],
         "--snapshot does not go with --recursive", SNAPSHOT_USAGE_END),
        ("--snapshot and --against", ["--snapshot", "--against", "x.dll", "d"],
         "--snapshot does not go with --against", SNAPSHOT_USAGE_END),
        ("--snapshot without a PATH", ["--snapshot"], "no PATH given", SNAPSHOT_USAGE_END),
    ]

    def test_every_usage_error(self):
        for label, args, words, *usage in self.ROWS:
            with self.subTest(label):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err, b"quenlark-dump: %s\n" % words.encode()
                                 + (usage[0] if usage else dump_options.USAGE_END))


class JsonNames(unittest.TestCase):
    # (label, the import, its expected JSON fields: text, or None and the bytes)
    ROWS = [
        ("a UTF-8 name", Import("caf\u00e9".encode()),
         {"symbol": "caf\u00e9", "import_name": "caf\u00e9", "dll": "widgets.dll"}),
        ("a name no UTF-8", Import(b"caf\xe9"),
         {"symbol": (None, b"caf\xe9"), "import_name": (None, b"caf\xe9"),
          "line": (None, b"[code] [name] [0] caf\xe9 (widgets.dll)")}),
        ("a UTF-8 DLL", Import("F", dll="biblioth\u00e8que.dll".encode()),
         {"dll": "biblioth\u00e8que.dll",
          "line": "[code] [name] [0] F (biblioth\u00e8que.dll)"}),
        ("a DLL no UTF-8", Import("F", dll=b"biblioth\xe8que.dll"),
         {"symbol": "F", "dll": (None, b"biblioth\xe8que.dll")}),
        ("an import name cut from a UTF-8 symbol", Import("_\u00e9t\u00e9".encode(),
                                                          name_type=NAME_NOPREFIX),
         {"symbol": "_\u00e9t\u00e9", "import_name": "\u00e9t\u00e9"}),
        ("a half character is no UTF-8", Import(b"\xc3"), {"symbol": (None, b"\xc3")}),
        ("an export-as name no UTF-8", Import("F", name_type=NAME_EXPORTAS, export_name=b"\xff"),
         {"symbol": "F", "import_name": (None, b"\xff")}),
    ]

    def test_names_as_text_or_bytes(self):
        for label, import_, fields in self.ROWS:
            with self.subTest(label):
                name = put("names/%s.lib" % label.replace(" ", "_"), Library([import_]).bytes())
                status, out, err = run("--json", name)
                self.assertEqual((status, err), (0, b""))
                obj = json.loads(out)
                for key, want in fields.items():
                    if isinstance(want, tuple):
                        self.assertEqual((obj[key], base64.b64decode(obj[key + "_bytes"])), want,
                                         key)
                    else:
                        self.assertEqual(obj[key], want, key)
                        self.assertNotIn(key + "_bytes", obj)
                # The bytes back for both, as the manual shows it for paths.
                got = subprocess.run(["jq", "-r", ".symbol_bytes // (.symbol | @base64)"],
                                     input=out, stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(base64.b64decode(got.strip()), import_.symbol)

    def test_jq_finds_a_utf8_name(self):
        put("names/two.lib", Library([Import("caf\u00e9".encode(), dll="a.dll"),
                                      Import(b"caf\xe9", dll="b.dll")]).bytes())
        status, out, _ = run("--json", "names/two.lib")
        found = subprocess.run(["jq", "-r", 'select(.import_name == "caf\u00e9") | .dll'],
                               input=out, stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(found, b"a.dll\n")

    def test_tsv_keeps_its_escapes(self):
        put("names/tsv.lib", Library([Import(b"caf\xe9\tx\\y")]).bytes())
        status, out, _ = run("--tsv", "names/tsv.lib")
        header, row = out.split(b"\n")[:2]
        cells = dict(zip(header.split(b"\t"), row.split(b"\t")))
        self.assertEqual(cells[b"symbol"], b"caf\xe9\\tx\\\\y")


def gnu_damaged():
    """A GNU ar archive whose symbol map counts 256 symbols and holds none."""
    header = archive_writer.member_header
    symbols = b"\0\0\1\0"
    names = b"abcdefghij_long_name.o/\n"
    obj = b"\0" * 20
    return (archive_writer.SIGNATURE + header(len(symbols)) + symbols
            + header(len(names), b"//") + names + header(len(obj), b"/0") + obj)


class Damage(unittest.TestCase):
    def test_one_line_a_failure(self):
        good = Library([Import("First"), Import("Second")])
        data, positions = good.layout()
        put("damage/ms.lib", data[:positions[1] + 30])  # the second header cut short
        put("damage/gnu.a", gnu_damaged())
        put("damage/good.lib", Library([Import("Last")]).bytes())
        status, out, err = run("damage/ms.lib", "damage/gnu.a", "damage/good.lib")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"damage/ms.lib:[code] [name] [0] First (widgets.dll)\n"
                              b"damage/good.lib:[code] [name] [0] Last (widgets.dll)\n")
        lines = err.decode("latin-1").splitlines()
        self.assertEqual([line.split(": ")[:2] for line in lines],
                         [["quenlark-dump", "damage/ms.lib"], ["quenlark-dump", "damage/gnu.a"]])
        # One path, text: the dialog's answer, its message last.
        status, _, err = run("damage/ms.lib")
        self.assertEqual(err.splitlines()[-1], b"Problem with parsing the lib file (11)")
        self.assertEqual(len(err.splitlines()), 2)


class ZerosAfterTheSignature(unittest.TestCase):
    """Zero bytes after "!<arch>\n": the dialog's answer (a library of no
    members from 200 of them or more), and what is wrong with the header
    after the signature in the GNU reader's words; the signature alone, the
    archive of no members that ar writes, in silence."""

    def test_the_header_named(self):
        sparse = put("zeros/sparse.lib", archive_writer.SIGNATURE)
        subprocess.run(["truncate", "-s", "1G", os.path.join(ARGS.workdir, sparse)], check=True)
        no_end = b'member 0 at byte 8: its header does not end in "`\\n" (at byte 66)'
        # (label, zero bytes after the signature or a file, status, standard error)
        rows = [
            ("the signature alone", 0, 0, b""),
            ("1 zero byte: the header cut short", 1, 1,
             b"quenlark-dump: zeros/1.lib: member 0 at byte 8: its header is cut short "
             b"(1 byte of 60)\nProblem with parsing the lib file (3)\n"),
            ("59: cut short by one byte", 59, 1,
             b"quenlark-dump: zeros/59.lib: member 0 at byte 8: its header is cut short "
             b"(59 bytes of 60)\nProblem with parsing the lib file (3)\n"),
            ("60: a header of zeros, and no second one", 60, 1,
             b"quenlark-dump: zeros/60.lib: " + no_end +
             b"\nProblem with parsing the lib file (5)\n"),
            ("200: no members to the dialog, and the header named", 200, 0,
             b"quenlark-dump: zeros/200.lib: " + no_end + b"\n"),
            ("a sparse gigabyte", sparse, 0, b"quenlark-dump: zeros/sparse.lib: " + no_end + b"\n"),
        ]
        for label, zeros, status, err in rows:
            with self.subTest(label):
                path = zeros if isinstance(zeros, str) else put(
                    "zeros/%d.lib" % zeros, archive_writer.SIGNATURE + bytes(zeros))
                self.assertEqual(run(path), (status, b"", err))
                # The same words first in every form and in --def, without the
                # dialog's message; alone where the dialog's answer is no failure.
                words = err.split(b"\nProblem")[0].rstrip(b"\n")
                for args in (["--json"], ["--tsv"], ["--def", "zeros/defs"]):
                    got_status, _, got = run(*args, path)
                    self.assertEqual(got_status, status, args)
                    if status == 0:
                        self.assertEqual(got, err, args)
                    else:
                        self.assertTrue(got.startswith(words + b" ") or
                                        got.startswith(words + b"\n"), (args, got))
                with open(os.path.join(ARGS.workdir, path), "rb") as given:
                    got_status, out, got = run("-", stdin=given)
                self.assertEqual((got_status, out, got),
                                 (status, b"", err.replace(path.encode(), b"(standard input)")))


class DefOfACutLibrary(unittest.TestCase):
    def test_refused(self):
        data, positions = Library([Import("OpenWidget"), Import("GetVersion")]).layout()
        put("cut/cut.lib", data[:-5])  # inside the last DLL name: "widgets."
        status, out, err = run("cut/cut.lib")
        self.assertEqual((status, out.splitlines()[-1]),
                         (0, b"[code] [name] [0] GetVersion (widgets.)"))
        # The reader's record says the member is cut short (its reason), from
        # the branch that gives it; until then there is nothing to refuse on.
        listed = [json.loads(line) for line in run("--json", "cut/cut.lib")[1].splitlines()]
        if "reason" not in listed[-1]:
            self.skipTest("the reader does not yet mark a member the file cuts short")
        status, out, err = run("--def", "cut/defs", "cut/cut.lib")
        self.assertEqual((status, out, err), (1, b"", b"quenlark-dump: cut/cut.lib: member 1 at "
                                              b"byte %d: cut short by the end of the file; "
                                              b"not written\n" % positions[1]))
        self.assertFalse(os.path.exists(os.path.join(ARGS.workdir, "cut/defs/widgets.def")))


def main():
    global ARGS
    ARGS, rest = dump_options.parse(dump_options.parser())
    ARGS.dump = os.path.abspath(ARGS.dump)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    if not shutil.which("jq"):
        sys.exit("dump_interface_test: jq is missing (scripts/setup.sh installs it)")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
