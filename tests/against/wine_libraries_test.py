#!/usr/bin/env python3
"""quenlark-dump --against on real libraries and DLLs (Linux tools: the native
builds run it):

- every import library of Wine's x86-64 and i386 folders against the DLLs of
  the same folder, built from the same source: nothing missing but the
  exceptions named below, each explained;
- mingw-w64's x86-64 libkernel32.a against Wine's kernel32.dll: the imports
  reported are the set difference of llvm-nm's and llvm-readobj's lists.

    wine_libraries_test.py --dump PROGRAM --nm LLVM-NM --readobj LLVM-READOBJ
"""

import argparse
import json
import re
import subprocess
import sys
import unittest
from pathlib import Path

ARGS = None
WINE = {
    "x86-64": Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"),
    "i386": Path("/usr/lib/i386-linux-gnu/wine/i386-windows"),
}
MINGW_KERNEL32 = Path("/usr/x86_64-w64-mingw32/lib/libkernel32.a")

# What Wine's own libraries declare that their DLL does not export. Wine's
# build tool writes an import library from a module's whole .spec file; for
# the 16-bit kernel (krnl386.exe16) that lists 16-bit entry points of the
# "varargs" convention (ordinals 500, 517 and 518 of its .spec, and
# _DebugOutput) that only its 16-bit module exports, not its PE export table.
EXCEPTIONS = {
    "i386": {("libkernel.a", "krnl386.exe16", name)
             for name in ("_DebugOutput", "WOW16Call", "CallProc32W", "_CallProcEx32W")},
    "x86-64": set(),
}


def run(*args):
    done = subprocess.run([ARGS.dump] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    return done.returncode, done.stdout, done.stderr


def tool(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")


class WineAgainstItself(unittest.TestCase):
    def test_each_library_against_its_own_dlls(self):
        for machine, folder in WINE.items():
            with self.subTest(machine):
                libraries = sorted(str(lib) for lib in folder.glob("*.a"))
                self.assertTrue(libraries, "no libraries in %s" % folder)
                status, out, err = run("--json", "-j", "2", "--against", str(folder), *libraries)
                problems = [json.loads(line) for line in out.decode().splitlines()]
                found = {(Path(p["import"]["file"]).name, p["import"]["dll"],
                          p["import"]["import_name"]) for p in problems}
                self.assertEqual(found, EXCEPTIONS[machine], err.decode())
                self.assertEqual({p["problem"] for p in problems},
                                 {"not exported"} if EXCEPTIONS[machine] else set())
                checked = re.match(r"(\d+) imports checked, (\d+) not exported, 0 DLLs not "
                                   r"found\n$", err.decode())
                self.assertTrue(checked, err.decode())
                self.assertGreater(int(checked.group(1)), 10000)
                self.assertEqual(status, 12 if EXCEPTIONS[machine] else 0)


class MingwAgainstWine(unittest.TestCase):
    def test_the_missing_set_is_the_tools_set_difference(self):
        dll = WINE["x86-64"] / "kernel32.dll"
        # llvm-nm: the library's __imp_ symbols (x86-64 names are undecorated);
        # llvm-readobj: the names the DLL exports.
        declared = set(re.findall(r"^[0-9a-f]* I __imp_(\S+)$", tool(ARGS.nm, MINGW_KERNEL32),
                                  re.M))
        exported = set(re.findall(r"^  Name: (.+)$", tool(ARGS.readobj, "--coff-exports", dll),
                                  re.M))
        status, out, err = run("--json", "--against", str(dll), str(MINGW_KERNEL32))
        problems = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual({p["import"]["import_name"] for p in problems}, declared - exported)
        self.assertEqual({p["problem"] for p in problems}, {"not exported"})
        self.assertEqual(err.decode(), "%d imports checked, %d not exported, 0 DLLs not found\n"
                         % (len(declared), len(declared - exported)))
        self.assertEqual(status, 12)


def main():
    global ARGS
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--nm", required=True)
    options.add_argument("--readobj", required=True)
    ARGS, rest = options.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
