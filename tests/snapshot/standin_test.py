#!/usr/bin/env python3
"""A snapshot of Wine's DLL folder stands in for the folder: quenlark-dump
--against SNAPSHOT gives the answer --against FOLDER gives, byte for byte on
standard output and standard error, with the same status, in every form; and
a snapshot cut, damaged or of a later version is refused whole.

    standin_test.py --dump PROGRAM [--emulator A|B|...] --readobj LLVM-READOBJ
                    --wine FOLDER --libs FOLDER --workdir DIR

The snapshot is make_snapshot.py's, made from the folder's own files (its paths
as quenlark-dump names the folder's files), never by the program under test.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_snapshot  # noqa: E402

ARGS = None
SNAPSHOT = None


def run(*args):
    """(status, stdout, stderr) of quenlark-dump with `args`."""
    done = subprocess.run(ARGS.emulator + [ARGS.dump] + list(args), cwd=ARGS.workdir,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    err = done.stderr
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        err = err.replace(b"\r\n", b"\n")
    return done.returncode, done.stdout, err


def work(name):
    return os.path.join(ARGS.workdir, name)


def write(name, data):
    with open(work(name), "wb") as f:
        f.write(data)
    return work(name)


def against(paths):
    return [part for path in paths for part in ("--against", path)]


def snapshot_lines():
    with open(SNAPSHOT, "rb") as f:
        return f.read().split(b"\n")[:-1]


class StandsIn(unittest.TestCase):
    def same(self, dll_paths, libraries, *options):
        """The folder's answer and the snapshot's, alike."""
        folder = run(*options, *against(dll_paths[0]), *libraries)
        recorded = run(*options, *against(dll_paths[1]), *libraries)
        self.assertEqual(folder[0], recorded[0])
        self.assertEqual(folder[2], recorded[2])
        self.assertTrue(folder[1] == recorded[1], "standard output differs")
        return folder

    def test_mingw_libraries_in_every_form(self):
        for form in ([], ["--json"], ["--tsv"]):
            with self.subTest(form=form):
                status, out, err = self.same(([ARGS.wine], [SNAPSHOT]), [ARGS.libs], "-r", *form)
                # Checked, with problems found and DLLs missing: the answer is no empty one.
                self.assertEqual(status, 12)
                self.assertGreater(len(out), 100000)
                self.assertRegex(err.decode(), r"\n?\d+ imports checked, \d+ not exported, "
                                               r"\d+ DLLs not found\n$")

    def test_in_the_order_of_the_paths(self):
        # Wine's i386 kernel32.dll ahead, in a folder and in a snapshot: the
        # x86-64 imports go past it, to Wine's x86-64 one, in either kind of PATH.
        planted = work("planted")
        os.makedirs(planted, exist_ok=True)
        shutil.copyfile(ARGS.wine32_kernel32, os.path.join(planted, "KERNEL32.DLL"))
        planted_snapshot = work("planted.jsonl")
        subprocess.run([sys.executable, make_snapshot.__file__, "--readobj", ARGS.readobj,
                        "--separator", ARGS.separator, "--out", planted_snapshot, planted],
                       check=True, stdout=subprocess.DEVNULL)
        libraries = [os.path.join(ARGS.libs, "libkernel32.a"), os.path.join(ARGS.libs,
                                                                          "libntdll.a")]
        for ahead, behind in (([planted], [planted_snapshot]), ([ARGS.wine], [SNAPSHOT])):
            with self.subTest(ahead=ahead):
                self.same((ahead + [ARGS.wine], behind + [SNAPSHOT]), libraries, "--json")
        self.same(([planted, ARGS.wine], [planted_snapshot, ARGS.wine]), libraries)
        # Alone, the other machine's file is named in every problem.
        _, out, _ = self.same(([planted], [planted_snapshot]), libraries, "--json")
        self.assertIn(b'"problem":"other machine"', out)

    def refused(self, name, data, words):
        """The snapshot refused whole: its words first, status 1, and nothing
        checked against any of it (the answer of an empty folder)."""
        snapshot = write(name, data)
        empty = work("empty")
        os.makedirs(empty, exist_ok=True)
        library = os.path.join(ARGS.libs, "libkernel32.a")
        status, out, err = run("--against", snapshot, library)
        _, nothing_out, nothing_err = run("--against", empty, library)
        self.assertEqual(status, 1)
        self.assertEqual(err.decode(), "quenlark-dump: %s: %s\n" % (snapshot, words)
                         + nothing_err.decode())
        self.assertTrue(out == nothing_out, "standard output is not that of no DLLs")

    def test_refused_whole(self):
        lines = snapshot_lines()
        count = len(lines)
        modules = sum(1 for line in lines if line.startswith(b'{"format":"pe","kind":"module"'))
        later = lines[0].replace(b'"snapshot_version":1', b'"snapshot_version":2')
        end = make_snapshot.line(make_snapshot.end(modules + 1)).encode()
        cases = [
            ("cut at a line boundary", b"\n".join(lines[:-1]) + b"\n",
             "line %d: the file ends without the snapshot's end: it is cut" % count),
            ("cut in the middle of the end", b"\n".join(lines)[:-5],
             "line %d: the line ends inside its JSON object: it is cut" % count),
            ("a later version", b"\n".join([later] + lines[1:]) + b"\n",
             "line 1: snapshot version 2 is newer than this quenlark-dump reads (1)"),
            ("the end counts otherwise", b"\n".join(lines[:-1]) + b"\n" + end,
             "line %d: the end counts %d modules, where the snapshot holds %d"
             % (count, modules + 1, modules)),
            ("UTF-16, as PowerShell's > writes it",
             "\ufeff".encode("utf-16-le") + b"\n".join(lines[:3]).decode().encode("utf-16-le"),
             "UTF-16 text, where a snapshot is UTF-8: write it with cmd.exe's > or "
             "PowerShell's Out-File -Encoding utf8"),
        ]
        for label, data, words in cases:
            with self.subTest(label):
                self.refused("hostile.jsonl", data, words)


class Schema(unittest.TestCase):
    """docs/schema/snapshot.schema.json takes what the model writes, and
    refuses what the reader refuses for its fields."""

    def test_the_models_lines(self):
        try:
            import jsonschema
        except ImportError:
            self.skipTest("no jsonschema module")
        with open(os.path.join(HERE, os.pardir, os.pardir, "docs", "schema",
                               "snapshot.schema.json")) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)
        lines = snapshot_lines()
        # Wine's first modules (apisetschema.dll among them: every kind) and the end.
        for number, text in list(enumerate(lines, 1))[:4000] + [(len(lines), lines[-1])]:
            errors = list(validator.iter_errors(json.loads(text)))
            self.assertEqual(errors, [], "line %d" % number)
        kinds = {json.loads(text)["kind"] for text in lines[:4000]}
        self.assertEqual(kinds, {"module", "export", "import", "api-set"})
        m = make_snapshot
        refused = [
            ("a later version", m.module("a.dll", version=2)),
            ("an unknown field", dict(m.end(0), extra=1)),
            ("a negative ordinal", m.export("a.dll", -1, "A", 16, type="code", dll="a.dll")),
            ("a type of its own", m.export("a.dll", 1, "A", 16, type="const", dll="a.dll")),
            ("an import by ordinal with a hint", dict(m.import_("a.dll", "b.dll", ordinal=3),
                                                       hint=1)),
            ("a path twice", dict(m.module("a.dll"), file_bytes="YQ==")),
            ("an unknown kind", {"format": "pe", "kind": "exprot"}),
            ("a machine in capitals", m.module("a.dll", machine="0x01C4")),
        ]
        for label, obj in refused:
            with self.subTest(label):
                self.assertNotEqual(list(validator.iter_errors(obj)), [])


def main():
    global ARGS, SNAPSHOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wine32-kernel32", required=True)
    parser.add_argument("--libs", required=True)
    parser.add_argument("--workdir", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.emulator = [part for part in ARGS.emulator.split("|") if part]
    ARGS.separator = "\\" if ARGS.emulator else "/"
    os.makedirs(ARGS.workdir, exist_ok=True)
    SNAPSHOT = work("wine.jsonl")
    subprocess.run([sys.executable, make_snapshot.__file__, "--readobj", ARGS.readobj,
                    "--separator", ARGS.separator, "--out", SNAPSHOT, ARGS.wine], check=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
