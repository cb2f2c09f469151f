#!/usr/bin/env python3
"""quenlark-dump --def DIR DLL: the .def files of Wine's kernel32, msvcrt,
comctl32 (exports by ordinal only) and user32, x86-64 and i386, built into
import libraries by the command each file names, run in DIR as printed; then
quenlark-dump --against DLL REBUILT finds every import in its DLL (status 0,
"0 not exported"), and the rebuilt library's imports are what the DLL's export
table says as independent readers read it: one import by name per name
llvm-readobj --coff-exports prints, one by ordinal per export without a name,
and a data import exactly where the export's RVA lies in a section without
IMAGE_SCN_MEM_EXECUTE (llvm-readobj --sections).

    dll_def_test.py --dump PROGRAM --readobj llvm-readobj-19 --work DIR
                    --wine x86-64=FOLDER --wine i386=FOLDER
"""

import argparse
import json
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "against"))
import make_dlls  # noqa: E402  (its llvm-readobj reader)
from exports_test import sections_of, type_of  # noqa: E402

ARGS = None
DLLS = ["kernel32.dll", "msvcrt.dll", "comctl32.dll", "user32.dll"]


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)


class DllDefFiles(unittest.TestCase):
    def machine_case(self, machine, folder):
        work = pathlib.Path(ARGS.work) / machine
        shutil.rmtree(work, ignore_errors=True)
        dlls = [pathlib.Path(folder) / name for name in DLLS]
        done = run([ARGS.dump, "--def", str(work)] + [str(d) for d in dlls])
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(done.stderr, b"")
        written = done.stdout.decode().splitlines()
        self.assertEqual(len(written), len(dlls))
        read, refused = make_dlls.read_with_readobj(ARGS.readobj, dlls)
        self.assertEqual(refused, [])
        sections = sections_of(ARGS.readobj, dlls)
        for dll, def_path in zip(dlls, written):
            with self.subTest(machine=machine, dll=dll.name):
                lines = pathlib.Path(def_path).read_text().splitlines()
                command = lines[1]
                self.assertTrue(command.startswith(";   llvm-dlltool-19 -m "), command)
                self.assertIn(" -m i386 " if machine == "i386" else " -m i386:x86-64 ", command)
                words = shlex.split(command[len(";   "):])
                words[0] = ARGS.dlltool
                built = run(words, cwd=str(work))
                self.assertEqual(built.returncode, 0, built.stderr.decode(errors="replace"))
                rebuilt = work / words[words.index("-l") + 1]
                self.assertNotEqual(rebuilt.resolve(), dll.resolve())

                checked = run([ARGS.dump, "--against", str(dll), str(rebuilt)])
                self.assertEqual(checked.returncode, 0, checked.stdout.decode(errors="replace")[:2000])
                self.assertEqual(checked.stdout, b"")
                self.assertIn(b" 0 not exported, 0 DLLs not found", checked.stderr)

                self.check_imports(dll, rebuilt, read[str(dll)][1], sections[str(dll)])

    def check_imports(self, dll, rebuilt, exports, sections):
        listed = run([ARGS.dump, "--json", "--imports-only", str(rebuilt)])
        self.assertEqual(listed.returncode, 0)
        imports = [json.loads(line) for line in listed.stdout.splitlines()]
        by_name = {i["import_name"]: i for i in imports if i["name_type"] != "ordinal"}
        by_ordinal = {i["ordinal"]: i for i in imports if i["name_type"] == "ordinal"}
        # llvm-readobj prints one name per ordinal: every one of them is imported.
        expected_named = expected_ordinals = 0
        for ordinal, name, rva, forwarder in exports:
            if forwarder is None and not name and not rva:
                continue
            kind = None if forwarder is not None else type_of(sections, rva)
            wanted = "data" if kind == "data" else "code"
            if name:
                expected_named += 1
                self.assertIn(name, by_name)
                self.assertEqual(by_name[name]["type"], wanted, name)
            else:
                expected_ordinals += 1
                self.assertIn(ordinal, by_ordinal)
                self.assertEqual(by_ordinal[ordinal]["type"], wanted, ordinal)
        self.assertLessEqual(expected_named, len(by_name))
        self.assertEqual(expected_ordinals, len(by_ordinal))
        if dll.name == "comctl32.dll":
            self.assertGreater(expected_ordinals, 50)
        if dll.name == "msvcrt.dll":
            self.assertGreater(sum(1 for i in imports if i["type"] == "data"), 20)

    def test_wine_dlls(self):
        if not ARGS.wine:
            self.skipTest("no Wine folders")
        for given in ARGS.wine:
            machine, _, folder = given.partition("=")
            self.machine_case(machine, folder)


if __name__ == "__main__":
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--readobj", required=True)
    options.add_argument("--dlltool", required=True)
    options.add_argument("--work", required=True)
    options.add_argument("--wine", action="append", default=[])
    ARGS, rest = options.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)
