#!/usr/bin/env python3
"""quenlark-dump as scripts use it: paths through jq, whole names in every form,
object members, reasons, and the options, each a table of labelled cases.

    dump_users_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR

With --emulator (a Windows build under Wine) the rows that need Unix file names
(bytes that are no UTF-8, permissions, pipes) are left out.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library, Raw  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)

ARGS = None
TRY = b"Try 'quenlark-dump --help' for more information.\n"
# An x64 object's COFF file header, as the descriptor objects of an import library start.
OBJECT = Raw(bytes.fromhex("6486 0200 00000000 34120000 05000000 0000 0000") + b".debug$S\0\0")
NAME_628 = "?" + "Create@Widget" * 47 + "x" * 9 + "@@YAXXZ"  # a decorated name's shape


def run(*args, stdin=None):
    process = subprocess.run(ARGS.emulator + [ARGS.dump, *args], cwd=ARGS.workdir, stdin=stdin,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    err = process.stderr.replace(b"\r\n", b"\n") if ARGS.emulator else process.stderr
    return process.returncode, process.stdout, err


def put(name, data):
    path = os.path.join(os.fsencode(ARGS.workdir), os.fsencode(name))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return name


def jq(program, data):
    return subprocess.run(["jq", "-r", program], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


class Paths(unittest.TestCase):
    # (label, file name as bytes, JSON key holding it, Unix only)
    ROWS = [
        ("ASCII", b"plain.lib", "file", False),
        ("UTF-8 text", "\u00e7a3.lib".encode(), "file", False),
        ("outside every ANSI code page", "caf\u0113\u65e5.lib".encode(), "file", False),
        ("Latin-1 bytes, no UTF-8", b"\xe7a3.lib", "file_bytes", True),
        ("a lone continuation byte", b"x\x80.lib", "file_bytes", True),
    ]

    def test_round_trip_through_jq(self):
        for label, name, key, unix_only in self.ROWS:
            with self.subTest(label):
                if unix_only and ARGS.emulator:
                    continue
                shown = b"paths/" + name
                put(os.fsdecode(shown), Library([Import("Fn")]).bytes())
                for form in ("--json", "--tsv"):
                    status, out, err = run(form, os.fsdecode(shown))
                    self.assertEqual((status, err), (0, b""), form)
                    if form == "--tsv":
                        self.assertEqual(out.split(b"\n")[1].split(b"\t")[0], shown)
                        continue
                    obj = json.loads(out)
                    self.assertIn(key, obj)
                    self.assertNotIn("file_bytes" if key == "file" else "file", obj)
                    # The manual's line: the bytes back for both keys.
                    got = jq('.file_bytes // (.file | @base64)', out).strip()
                    self.assertEqual(base64.b64decode(got), shown)

    def test_walked_names_and_standard_input(self):
        put("walk/sub/\u00e7a.lib", Library([Import("Fn")]).bytes())
        status, out, _ = run("--json", "-r", "walk")
        self.assertEqual(json.loads(out)["file"], "walk%ssub%s\u00e7a.lib" % ((self.sep(),) * 2))
        with open(os.path.join(ARGS.workdir, "walk/sub/\u00e7a.lib"), "rb") as f:
            for args, want in [(("--json", "-"), '"file":"(standard input)"'),
                               (("-H", "-"), "(standard input):[code]")]:
                f.seek(0)
                status, out, _ = run(*args, stdin=f)
                self.assertIn(want.encode(), out, args)

    def sep(self):
        return "\\" if ARGS.emulator else "/"


class WholeNames(unittest.TestCase):
    def test_a_628_byte_name_in_every_form(self):
        self.assertEqual(len(NAME_628), 628)
        lib = Library([Import(NAME_628, dll="big.dll", name_type=1)])
        put("names/big.lib", lib.bytes())
        line = "[code] [name] [0] %s (big.dll)" % NAME_628[:500]
        rows = [
            ("text: the dialog's cut", ("names/big.lib",), lambda out: out.decode(), line + "\n"),
            ("json", ("--json", "names/big.lib"),
             lambda out: (json.loads(out)["symbol"], json.loads(out)["import_name"],
                          json.loads(out)["line"]), (NAME_628, NAME_628, line)),
            ("tsv", ("--tsv", "names/big.lib"),
             lambda out: out.decode().split("\n")[1].split("\t")[10:14],
             [NAME_628, NAME_628, "big.dll", line]),
            ("def", ("--def", "names/defs", "names/big.lib"),
             lambda out: open(os.path.join(ARGS.workdir, "names/defs/big.def")).read()
             .split("\n")[4:], ["  " + NAME_628, ""]),
        ]
        for label, args, pick, want in rows:
            with self.subTest(label):
                status, out, err = run(*args)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(pick(out), want)
        # The .def's command, run as printed, rebuilds the name whole.
        if shutil.which("llvm-dlltool-19"):
            folder = os.path.join(ARGS.workdir, "names/defs")
            command = open(os.path.join(folder, "big.def")).read().split("\n")[1][4:]
            subprocess.run(command.split(), cwd=folder, check=True)
            status, out, _ = run("--json", "names/defs/big.rebuilt.lib", "--imports-only")
            self.assertEqual(json.loads(out)["symbol"], NAME_628)


class ObjectMembers(unittest.TestCase):
    def test_objects_and_imports_only(self):
        lib = Library([OBJECT, Import("Fn", name_type=0, hint=3), OBJECT])
        put("objects/lib.lib", lib.bytes())
        import_line = "[code] [ordinal] [3] Fn (widgets.dll)"
        object_line = "[code] [ordinal] [0] .debug$S ()"
        rows = [
            ("text", (), [object_line, import_line, object_line]),
            ("text, imports only", ("--imports-only",), [import_line]),
            ("json", ("--json",), [object_line, import_line, object_line]),
            ("json, imports only", ("--json", "--imports-only"), [import_line]),
            ("tsv, imports only", ("--tsv", "--imports-only"), [import_line]),
        ]
        for label, args, want in rows:
            with self.subTest(label):
                status, out, err = run(*args, "objects/lib.lib")
                self.assertEqual((status, err), (0, b""))
                lines = out.decode().splitlines()
                if "--json" in args:
                    objects = [json.loads(o) for o in lines]
                    lines = [o["line"] for o in objects]
                    for o in objects:
                        if o["kind"] == "object":
                            self.assertEqual([o[k] for k in ("type", "name_type", "hint", "symbol",
                                                             "import_name", "dll")], [None] * 6)
                            self.assertNotIn("ordinal", o)
                elif "--tsv" in args:
                    lines = [row.split("\t")[13] for row in lines[1:]]
                self.assertEqual(lines, want)
        # --def counts the skipped objects once a run; none skipped says nothing.
        status, _, err = run("--def", "objects/defs", "objects/lib.lib", "objects/lib.lib")
        self.assertEqual((status, err),
                         (0, b"quenlark-dump: 4 object members skipped (not imports)\n"))
        status, _, err = run("--def", "objects/defs", "--imports-only", "objects/lib.lib")
        self.assertEqual((status, err), (0, b""))


class Reasons(unittest.TestCase):
    def test_reason_in_every_form(self):
        put("why/short.lib", b"!<arch>")
        os.makedirs(os.path.join(ARGS.workdir, "why/folder.lib"), exist_ok=True)
        rows = [
            ("missing", "why/missing.lib", "No such file or directory",
             "Cannot open the selected lib file"),
            ("a folder", "why/folder.lib", "Is a directory; add -r to read the libraries below it",
             "Cannot open the selected lib file"),
            ("damaged", "why/short.lib", "shorter than the 8-byte archive signature",
             "Problem with parsing the lib file (1)"),
        ]
        if not ARGS.emulator and os.geteuid() != 0:
            put("why/locked.lib", b"")
            os.chmod(os.path.join(ARGS.workdir, "why/locked.lib"), 0)
            rows.append(("no permission", "why/locked.lib", "Permission denied",
                         "Cannot open the selected lib file"))
        for label, path, reason, message in rows:
            with self.subTest(label):
                status, out, err = run("--json", path)
                self.assertEqual(status, 1)
                self.assertIn(b"quenlark-dump: %s: %s\n" % (path.encode(), reason.encode()), err)
                obj = json.loads(out)
                self.assertEqual((obj["kind"], obj["error"], obj["reason"]),
                                 ("error", message, reason))
                status, out, _ = run("--tsv", path)
                header, row = out.decode().split("\n")[:2]
                cells = dict(zip(header.split("\t"), row.split("\t")))
                self.assertEqual((cells["kind"], cells["reason"]), ("error", reason))


class Options(unittest.TestCase):
    def test_options(self):
        put("opts/a.lib", Library([Import("A")]).bytes())
        put("opts/b.lib", Library([Import("B")]).bytes())
        os.makedirs(os.path.join(ARGS.workdir, "opts/empty/inner"), exist_ok=True)
        a = b"[code] [name] [0] A (widgets.dll)\n"
        b = b"[code] [name] [0] B (widgets.dll)\n"
        # (label, arguments, status, stdout, stderr or its last line)
        rows = [
            ("-H on one file", ["-H", "opts/a.lib"], 0, b"opts/a.lib:" + a, b""),
            ("--with-filename", ["--with-filename", "opts/a.lib"], 0, b"opts/a.lib:" + a, b""),
            ("--no-filename on two", ["--no-filename", "opts/a.lib", "opts/b.lib"], 0, a + b,
             b""),
            ("-H and --no-filename", ["-H", "--no-filename", "opts/a.lib"], 2, b"", TRY),
            ("-0 is no path", ["-0"], 2, b"", TRY),
            ("-x", ["-x", "opts/a.lib"], 2, b"", TRY),
            ("-- makes -0 a path", ["--", "-0"], 1, b"",
             b"quenlark-dump: -0: No such file or directory\nCannot open the selected lib file\n"),
            ("--recursive=no", ["--recursive=no", "opts/a.lib"], 2, b"", TRY),
            ("--json=false", ["--json=false", "opts/a.lib"], 2, b"", TRY),
            ("-h FILE", ["-h", "opts/a.lib"], 2, b"", TRY),
            ("-hr", ["-hr"], 2, b"", TRY),
            ("-h alone", ["-h"], 0, None, b""),
            ("-r, no .lib or .a files", ["-r", "opts/empty"], 0, b"",
             b"quenlark-dump: opts/empty: no .lib or .a files\n"),
            ("-r, files and an empty folder", ["-r", "opts/empty", "opts/a.lib"], 0,
             b"opts/a.lib:" + a, b"quenlark-dump: opts/empty: no .lib or .a files\n"),
        ]
        for label, args, status, out, err in rows:
            with self.subTest(label):
                got = run(*args)
                self.assertEqual(got[0], status)
                if out is not None:
                    self.assertEqual(got[1], out)
                if err == TRY:
                    self.assertTrue(got[2].endswith(TRY), got[2])
                else:
                    self.assertEqual(got[2].replace(b"\\", b"/"), err)

    def test_standard_input_twice(self):
        if ARGS.emulator:
            self.skipTest("a pipe of our own")
        data = Library([Import("A")]).bytes()
        with open(os.path.join(ARGS.workdir, "opts/a.lib"), "rb") as f:
            status, out, _ = run("-", "-", stdin=f)  # a file: read twice
        self.assertEqual((status, out.count(b"(standard input):[code]")), (0, 2))
        piped = subprocess.run([ARGS.dump, "-", "-"], input=data, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)  # a pipe: its bytes come once
        self.assertEqual((piped.returncode, piped.stdout), (2, b""))
        self.assertTrue(piped.stderr.endswith(TRY), piped.stderr)


def main():
    global ARGS
    options = dump_options.parser()
    ARGS, rest = dump_options.parse(options)
    ARGS.dump = os.path.abspath(ARGS.dump)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    if not shutil.which("jq"):
        sys.exit("dump_users_test: jq is missing (scripts/setup.sh installs it)")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
