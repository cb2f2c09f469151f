#!/usr/bin/env python3
"""A snapshot of Wine's DLL folder stands in for the folder: quenlark-dump
--against SNAPSHOT gives the answer --against FOLDER gives, byte for byte on
standard output and standard error, with the same status, in every form; and
a snapshot cut, damaged or of a later version is refused whole. quenlark-dump
--snapshot writes, byte for byte, the snapshot the model writes, and its
snapshot stands in for the folder as the model's does.

    standin_test.py --dump PROGRAM [--emulator A|B|...] --readobj LLVM-READOBJ
                    --wine FOLDER --libs FOLDER --workdir DIR

The model's snapshot is make_snapshot.py's, made from the folder's own files
(its paths as quenlark-dump names the folder's files); the writer's is
quenlark-dump --snapshot's, checked against the model's.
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
SNAPSHOT = None  # the model's
WRITTEN = None  # quenlark-dump --snapshot's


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


def snapshot_lines(path=None):
    with open(path or SNAPSHOT, "rb") as f:
        return f.read().split(b"\n")[:-1]


def model(out, *paths):
    subprocess.run([sys.executable, make_snapshot.__file__, "--readobj", ARGS.readobj,
                    "--separator", ARGS.separator, "--out", out, *paths],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def same_bytes(path, other):
    with open(path, "rb") as f, open(other, "rb") as g:
        return f.read() == g.read()


class StandsIn(unittest.TestCase):
    def alike(self, folder, recorded):
        """The folder's answer and the snapshot's, alike."""
        self.assertEqual(folder[0], recorded[0])
        self.assertEqual(folder[2], recorded[2])
        self.assertTrue(folder[1] == recorded[1], "standard output differs")
        return folder

    def same(self, dll_paths, libraries, *options):
        """The folder's answer and the snapshot's, alike."""
        return self.alike(run(*options, *against(dll_paths[0]), *libraries),
                          run(*options, *against(dll_paths[1]), *libraries))

    def test_mingw_libraries_in_every_form(self):
        # Each run reads all of Wine's folder and of mingw-w64's libraries,
        # seconds under emulation: the folder's answer is had once for each
        # form, and the writer's snapshot, where it is the model's byte for byte
        # (as Writer checks), has the answer of those bytes, had once too.
        written_is_model = same_bytes(WRITTEN, SNAPSHOT)
        for form in ([], ["--json"], ["--tsv"]):
            options = ["-r", *form]
            folder = run(*options, "--against", ARGS.wine, ARGS.libs)
            answers = {}
            for snapshot in (SNAPSHOT, WRITTEN):
                with self.subTest(form=form, snapshot=os.path.basename(snapshot)):
                    read = SNAPSHOT if snapshot == WRITTEN and written_is_model else snapshot
                    if read not in answers:
                        answers[read] = run(*options, "--against", read, ARGS.libs)
                    status, out, err = self.alike(folder, answers[read])
                    # Checked, with problems found and DLLs missing: the answer is no empty one.
                    self.assertEqual(status, 12)
                    self.assertGreater(len(out), 100000)
                    self.assertRegex(err.decode(), r"\n?\d+ imports checked, \d+ not exported, "
                                                   r"\d+ DLLs not found\n$")

    def test_programs_in_every_form(self):
        # Wine's programs as whole loads, against the folder and the writer's
        # snapshot of it; then against a few of its DLLs, where loads fail
        # (DLLs not given, chains through those given).
        programs = sorted(os.path.join(ARGS.wine, n) for n in os.listdir(ARGS.wine)
                          if n.endswith(".exe"))
        self.assertGreater(len(programs), 20)
        some = "some"
        shutil.rmtree(work(some), ignore_errors=True)
        os.makedirs(work(some))
        for name in ("kernel32.dll", "kernelbase.dll", "ntdll.dll", "msvcrt.dll",
                     "user32.dll", "apisetschema.dll"):
            shutil.copyfile(os.path.join(ARGS.wine, name), work(os.path.join(some, name)))
        status, out, err = run("--snapshot", some)
        self.assertEqual((status, err), (0, b""))
        some_snapshot = write("some.jsonl", out)
        for form in ([], ["--json"], ["--tsv"]):
            with self.subTest(form=form, dlls="all"):
                self.same(([ARGS.wine], [WRITTEN]), programs, *form)
            with self.subTest(form=form, dlls="some"):
                status, out, _ = self.same(([some], [some_snapshot]), programs, *form)
                self.assertEqual(status, 4)  # only DLLs not given
                self.assertGreater(len(out), 1000)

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
        library = os.path.join(ARGS.libs, "libkernel32.a")
        status, out, err = run("--against", snapshot, library)
        if not hasattr(self, "nothing"):  # the same for every case
            empty = work("empty")
            os.makedirs(empty, exist_ok=True)
            self.nothing = run("--against", empty, library)
        _, nothing_out, nothing_err = self.nothing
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


def first_difference(ours, theirs):
    for number, (a, b) in enumerate(zip(ours.split(b"\n"), theirs.split(b"\n")), 1):
        if a != b:
            return "line %d:\n  written %s\n  model   %s" % (number, a[:300], b[:300])
    return "one is longer: %d lines against %d" % (ours.count(b"\n"), theirs.count(b"\n"))


def objects(data):
    return [json.loads(line) for line in data.split(b"\n")[:-1]]


class Writer(unittest.TestCase):
    """quenlark-dump --snapshot against the model, and on files of every kind."""

    def test_wine_folder_as_the_model_writes_it(self):
        with open(WRITTEN, "rb") as f:
            ours = f.read()
        with open(SNAPSHOT, "rb") as f:
            theirs = f.read()
        self.assertTrue(ours == theirs, first_difference(ours, theirs))

    def test_the_same_for_every_thread_count(self):
        with open(WRITTEN, "rb") as f:
            written = f.read()
        for jobs in ("1", "3", "16"):
            with self.subTest(jobs=jobs):
                status, out, err = run("--snapshot", "-j", jobs, ARGS.wine)
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out == written, first_difference(out, written))

    def test_a_windows_path(self):
        # Under Wine, the folder named as Windows names it (drive Z: is /):
        # each file's path is the PATH as given, a backslash, its name.
        if not ARGS.emulator:
            self.skipTest("a Windows build's test")
        folder = "Z:" + os.path.abspath(ARGS.wine).replace("/", "\\")
        status, out, err = run("--snapshot", folder)
        self.assertEqual((status, err), (0, b""))
        files = [o["file"] for o in objects(out) if o["kind"] == "module"]
        names = sorted(n for n in os.listdir(ARGS.wine)
                       if os.path.isfile(os.path.join(ARGS.wine, n)))
        self.assertEqual(files, [folder + "\\" + n for n in names])

    def test_files_of_every_kind(self):
        # A folder of a text file, the schema, a DLL under a name that is no
        # ASCII, and a folder below (not recorded); a folder of a DLL cut inside
        # its export directory; a PATH that names nothing; a folder whose schema
        # file has no section .apiset.
        shutil.rmtree(work("kinds"), ignore_errors=True)
        mixed = os.path.join("kinds", "mixed")
        nohost = os.path.join("kinds", "nohost")
        for folder in (mixed, nohost, os.path.join(mixed, "below"), os.path.join("kinds", "cut")):
            os.makedirs(work(folder))
        write(os.path.join(mixed, "notes.txt"), b"plain text, no image\n")
        for source, name in (("apisetschema.dll", "apisetschema.dll"),
                             ("version.dll", "\u65e5\u672c.dll"),
                             ("kernel32.dll", os.path.join("below", "kernel32.dll"))):
            shutil.copyfile(os.path.join(ARGS.wine, source), work(os.path.join(mixed, name)))
        shutil.copyfile(os.path.join(ARGS.wine, "kernel32.dll"),
                        work(os.path.join(nohost, "ApiSetSchema.DLL")))
        cut_folder = os.path.join("kinds", "cut")
        with open(os.path.join(ARGS.wine, "version.dll"), "rb") as f:
            write(os.path.join(cut_folder, "version.dll"), f.read()[:2048])
        cut = cut_folder + ARGS.separator + "version.dll"
        status, out, err = run("--snapshot", mixed, cut_folder, "kinds/missing.dll", nohost)
        self.assertEqual(status, 1)
        self.assertRegex(err.decode("utf-8", "replace"), r"^quenlark-dump: kinds/missing.dll: .+\n$")
        got = objects(out)
        modules = [o for o in got if o["kind"] == "module"]
        sep = ARGS.separator
        self.assertEqual([m["file"] for m in modules],
                         [mixed + sep + "apisetschema.dll", mixed + sep + "notes.txt",
                          mixed + sep + "\u65e5\u672c.dll", cut, nohost + sep + "ApiSetSchema.DLL"])
        self.assertEqual(got[-1], make_snapshot.end(5))
        by_file = {m["file"]: m for m in modules}
        labelled = [
            # label, file, fields the module must have
            ("no PE image", mixed + sep + "notes.txt",
             dict(machine=None, dll=None, exports=0, imports=0, api_sets=0,
                  error='not a PE image: no "MZ" signature at its start')),
            ("cut in its export directory", cut,
             dict(machine=None, dll=None, exports=0, imports=0, api_sets=0,
                  imports_error=None, api_sets_error=None)),
            ("a schema without its section", nohost + sep + "ApiSetSchema.DLL",
             dict(machine="x86-64", api_sets=0, error=None, api_sets_error="no section .apiset")),
            ("the schema", mixed + sep + "apisetschema.dll", dict(error=None, api_sets_error=None)),
        ]
        for label, file, fields in labelled:
            with self.subTest(label):
                self.assertEqual({k: by_file[file][k] for k in fields}, fields)
        self.assertIsNotNone(by_file[cut]["error"])
        self.assertGreater(by_file[mixed + sep + "apisetschema.dll"]["api_sets"], 100)
        # Every module but the cut one, line for line as the model writes it.
        theirs = objects(model(work("kinds.model.jsonl"), work(mixed), work(nohost)))
        ours = [o for o in got[:-1] if o.get("file") != cut]
        for o in theirs:  # the model was given the folders' whole paths
            if "file" in o:
                o["file"] = o["file"][len(ARGS.workdir) + 1:]
        self.assertEqual(ours, theirs[:-1])
        # The cut DLL stands in as its folder does: the same answer, words and status.
        snapshot = write("kinds.jsonl", out)
        library = os.path.join(ARGS.libs, "libversion.a")
        folder = run("--against", cut_folder, library)
        recorded = run("--against", snapshot, library)
        self.assertEqual(folder, recorded)
        self.assertEqual(folder[0], 1)


class Schema(unittest.TestCase):
    """docs/schema/snapshot.schema.json takes what the model and the writer
    write, and refuses what the reader refuses for its fields."""

    def test_the_written_lines(self):
        try:
            import jsonschema
        except ImportError:
            self.skipTest("no jsonschema module")
        with open(os.path.join(HERE, os.pardir, os.pardir, "docs", "schema",
                               "snapshot.schema.json")) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)
        for snapshot in (SNAPSHOT, WRITTEN):
            with self.subTest(snapshot=os.path.basename(snapshot)):
                lines = snapshot_lines(snapshot)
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
    global ARGS, SNAPSHOT, WRITTEN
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
    WRITTEN = work("written.jsonl")
    status, out, err = run("--snapshot", ARGS.wine)
    if status != 0 or err:
        sys.exit("quenlark-dump --snapshot %s: status %d, %r" % (ARGS.wine, status, err[:500]))
    with open(WRITTEN, "wb") as f:
        f.write(out)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
