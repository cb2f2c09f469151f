#!/usr/bin/env python3
"""quenlark-dump when memory runs out: under an address-space cap, a library
or folder that needs more than the cap is named ("not enough memory"), the run
goes on with the next input, and nothing printed before is lost. Linux only,
without a sanitizer (whose shadow memory no cap leaves room for).

    dump_memory_test.py --dump PROGRAM --workdir DIR
"""

import json
import os
import resource
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library  # noqa: E402
import dump_options  # noqa: E402

ARGS = None
# The program and its libraries take about 8 MiB of address space; what is
# left holds small libraries, not the ones below.
CAP = 24 * 1024 * 1024
IMPORTS = 120000  # --def keeps every import of a library: well over the cap
FILES = 15000  # a folder's names, listed whole before its files are read
LONG = "n" * 200


def run(*args, cap=CAP):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    process = subprocess.run([ARGS.dump, *args], cwd=ARGS.workdir, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                             preexec_fn=limit if cap else None)
    return process.returncode, process.stdout, process.stderr


def put(name, data):
    path = os.path.join(ARGS.workdir, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def setUpModule():
    put("first.lib", Library([Import("First", dll="first.dll")]).bytes())
    put("last.lib", Library([Import("Last", dll="last.dll")]).bytes())
    put("big.lib", Library([Import("Function_%07d" % i, dll="big.dll")
                            for i in range(IMPORTS)]).bytes())
    os.makedirs(os.path.join(ARGS.workdir, "many"))
    for i in range(FILES):
        open(os.path.join(ARGS.workdir, "many", "%s%05d.lib" % (LONG, i)), "wb").close()


class NotEnoughMemory(unittest.TestCase):
    def test_def(self):
        status, out, err = run("--def", "defs", "first.lib", "big.lib", "last.lib")
        self.assertEqual((status, out, err),
                         (1, b"defs/first.def\ndefs/last.def\n",
                          b"quenlark-dump: big.lib: not enough memory; not written\n"))
        for name in ("first.def", "last.def"):
            self.assertTrue(os.path.isfile(os.path.join(ARGS.workdir, "defs", name)), name)
        # The library is sound: without the cap it is written.
        status, out, err = run("--def", "uncapped", "big.lib", cap=None)
        self.assertEqual((status, out, err), (0, b"uncapped/big.def\n", b""))

    def test_listing_a_folder(self):
        first = b"first.lib:[code] [name] [0] First (first.dll)\n"
        last = b"last.lib:[code] [name] [0] Last (last.dll)\n"
        status, out, err = run("-r", "-j", "2", "first.lib", "many", "last.lib")
        self.assertEqual((status, out, err),
                         (1, first + last, b"quenlark-dump: many: not enough memory; not listed\n"))
        status, out, err = run("-r", "-j", "2", "--json", "first.lib", "many", "last.lib")
        objects = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([o.get("line", o.get("error")) for o in objects],
                         [first[10:-1].decode(), "not enough memory", last[9:-1].decode()])
        self.assertEqual(objects[1], {"file": "many", "kind": "error",
                                      "error": "not enough memory",
                                      "reason": "not enough memory", "parse_error": None})


    def test_checking_a_folder(self):
        # --against names such a folder as the listing does, in its own word.
        os.makedirs(os.path.join(ARGS.workdir, "nodlls"), exist_ok=True)
        status, out, err = run("--against", "nodlls", "-r", "-j", "2", "first.lib", "many",
                               "last.lib")
        self.assertEqual((status, out, err), (1, (
            b"first.lib:no DLL named first.dll given (1 import)\n"
            b"last.lib:no DLL named last.dll given (1 import)\n"), (
            b"quenlark-dump: many: not enough memory; not checked\n"
            b"0 imports checked, 0 not exported, 2 DLLs not found\n")))

class DemangleOnThreads(unittest.TestCase):
    """--demangle spreads one library's names over the threads -j gives: under
    caps from room for the program and little else to room for every thread,
    each run lists the library as one thread does, or says there was not enough
    memory after the start of its lines; it never dies of it."""

    def test_every_cap(self):
        put("cpp.lib", Library([Import("?Draw%07d@Widget@@QEAAXH@Z" % i, dll="cpp.dll")
                                for i in range(20000)]).bytes())
        status, whole, err = run("-C", "-j", "1", "cpp.lib", cap=None)
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(whole.startswith(b"[code] [name] [0] public: void __cdecl "
                                         b"Widget::Draw0000000(int) (cpp.dll)\n"), whole[:100])
        outcomes = set()
        for mib in range(10, 74, 3):
            with self.subTest(cap_mib=mib):
                status, out, err = run("-C", "-j", "8", "cpp.lib", cap=mib * 1024 * 1024)
                if status == 0:
                    self.assertEqual((out == whole, err), (True, b""))
                else:
                    self.assertEqual((status, err),
                                     (1, b"quenlark-dump: cpp.lib: not enough memory; not listed\n"))
                    self.assertTrue(whole.startswith(out), "not the start of the listing")
                outcomes.add(status)
        self.assertEqual(outcomes, {0, 1}, "the caps neither all too small nor all enough")


class UnfoldingNames(unittest.TestCase):
    """Names that unfold: each 95-byte name demangles to 7 KB. The batches that
    wait for their turn to be written must stay small for all that: their size
    counts what their names may unfold to, not their bytes alone."""

    @staticmethod
    def name(i):
        inner = "V?$L1@P6AXV?$B@H@@" + "0" * 9 + "@Z@@"  # back-references: 0 is `inner`
        return "?f%d@@YAXV?$L2@P6AX%s%s@Z@@@Z" % (i, inner, "0" * 40)

    def test_the_text_held_stays_small(self):
        put("unfold.lib", Library([Import(self.name(i), dll="c.dll") for i in range(6000)]).bytes())
        one = subprocess.run([ARGS.dump, "-C", "-j", "1", "unfold.lib"], cwd=ARGS.workdir,
                             stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(len(one.splitlines()), 6000)
        self.assertGreater(len(one), 6000 * 6900)  # demangled, not shown as they are
        peak_kib = "peak.txt"
        with open(os.path.join(ARGS.workdir, "unfold.out"), "wb") as out:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_kib, ARGS.dump, "-C", "-j", "8",
                            "unfold.lib"], cwd=ARGS.workdir, stdout=out, check=True)
        with open(os.path.join(ARGS.workdir, "unfold.out"), "rb") as f:
            self.assertEqual(f.read(), one)
        with open(os.path.join(ARGS.workdir, peak_kib)) as f:
            peak = int(f.read().split()[-1])
        # One thread holds 5 MiB; sixteen batches of this text, sealed by their
        # bytes alone, took 38 MiB.
        self.assertLess(peak, 24 * 1024, "peak resident set of %d KiB" % peak)


def main():
    global ARGS
    ARGS, rest = dump_options.parse(dump_options.parser())
    ARGS.dump = os.path.abspath(ARGS.dump)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
