#!/usr/bin/env python3
"""quenlark-dump --exports --json over every DLL of Wine's x86-64 and i386
folders, in one run, against independent readers: each ordinal, name, RVA and
forward as llvm-readobj --coff-exports prints them (objdump -p for the few DLLs
llvm-readobj refuses), and each export's type from the section table as
llvm-readobj --sections prints it: code where the RVA lies in a section with
IMAGE_SCN_MEM_EXECUTE, data in one without, null for a forward or an RVA in no
section. Also the order (by ordinal), the machine, and -r's endings over the
folder.

    exports_test.py --dump PROGRAM --readobj llvm-readobj-19
                    --wine x86-64=FOLDER --wine i386=FOLDER
"""

import argparse
import collections
import json
import pathlib
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_dlls  # noqa: E402  (its llvm-readobj and objdump readers)

ARGS = None
MACHINE_WORDS = {"x86-64": "x86-64", "i386": "i386"}


def sections_of(readobj, paths):
    """{path: [(address, extent, executable)]} in section table order, as
    llvm-readobj --sections prints them; one run over every file."""
    done = subprocess.run([readobj, "--sections"] + [str(p) for p in paths],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    found = {}
    for block in re.split(r"^File: ", done.stdout.decode("latin-1"), flags=re.M)[1:]:
        path = block.split("\n", 1)[0]
        table = []
        for section in re.findall(r"^  Section \{\n(.*?)^  \}", block, flags=re.M | re.S):
            virtual_size = int(re.search(r"VirtualSize: 0x([0-9A-Fa-f]+)", section).group(1), 16)
            address = int(re.search(r"VirtualAddress: 0x([0-9A-Fa-f]+)", section).group(1), 16)
            raw_size = int(re.search(r"RawDataSize: (\d+)", section).group(1))
            # The loader's extent: the virtual size, or where old linkers left it 0 the raw one.
            extent = virtual_size or raw_size
            table.append((address, extent, "IMAGE_SCN_MEM_EXECUTE" in section))
        found[path] = table
    return found


def type_of(sections, rva):
    for address, extent, executable in sections:  # the first section that holds it
        if address <= rva < address + extent:
            return "code" if executable else "data"
    return None


class WineExports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dlls = []  # (path, machine folder)
        for given in ARGS.wine:
            machine, _, folder = given.partition("=")
            cls.dlls += [(p, machine) for p in sorted(pathlib.Path(folder).glob("*.dll"))]
        if not cls.dlls:
            raise unittest.SkipTest("no Wine DLLs")
        paths = [p for p, _ in cls.dlls]
        done = subprocess.run([ARGS.dump, "--exports", "--json"] + [str(p) for p in paths],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
        cls.status, cls.stderr = done.returncode, done.stderr.decode(errors="replace")
        cls.ours = collections.defaultdict(list)
        for line in done.stdout.splitlines():
            record = json.loads(line)
            cls.ours[record["file"]].append(record)
        cls.read, cls.refused = make_dlls.read_with_readobj(ARGS.readobj, paths)
        cls.sections = sections_of(ARGS.readobj, paths)

    def oracle(self, path, machine):
        if path in self.refused:
            return make_dlls.read_with_objdump(make_dlls.MACHINES[machine][0] + "-objdump", path)
        return self.read[str(path)][1]

    def test_every_dll_is_read_whole(self):
        self.assertEqual(self.status, 0, self.stderr[:2000])
        self.assertEqual(self.stderr, "")
        self.assertGreater(len(self.dlls), 1000)

    def test_ordinals_names_rvas_and_forwards(self):
        for path, machine in self.dlls:
            with self.subTest(dll=path.name, machine=machine):
                ours = self.ours[str(path)]
                by_ordinal = collections.defaultdict(list)
                for record in ours:
                    by_ordinal[record["ordinal"]].append(record)
                theirs = {}
                for ordinal, name, rva, forwarder in self.oracle(path, machine):
                    if forwarder is None and not name and not rva:
                        continue  # a gap of the address table: no export
                    theirs.setdefault(ordinal, []).append((name, rva, forwarder))
                self.assertEqual(sorted(by_ordinal), sorted(theirs))
                for ordinal, entries in theirs.items():
                    records = by_ordinal[ordinal]
                    names = [r["export_name"] for r in records]
                    for name, rva, forwarder in entries:
                        if name:
                            self.assertIn(name, names, "ordinal %d" % ordinal)
                        else:
                            self.assertEqual(names, [None], "ordinal %d" % ordinal)
                        for record in records:
                            self.assertEqual(record["forwarded_to"], forwarder, "ordinal %d" % ordinal)
                            self.assertEqual(record["rva"], rva, "ordinal %d" % ordinal)
                    self.assertEqual(len(set(names)), len(names), "a name twice, ordinal %d" % ordinal)

    def test_order_machine_and_dll_name(self):
        for path, machine in self.dlls:
            with self.subTest(dll=path.name):
                ours = self.ours[str(path)]
                ordinals = [r["ordinal"] for r in ours]
                self.assertEqual(ordinals, sorted(ordinals))
                for record in ours:
                    self.assertEqual((record["format"], record["kind"]), ("pe", "export"))
                    self.assertEqual(record["machine"], MACHINE_WORDS[machine])
                    self.assertTrue(record["dll"])

    def test_type_from_the_section_table(self):
        seen = collections.Counter()
        for path, _ in self.dlls:
            sections = self.sections[str(path)]
            for record in self.ours[str(path)]:
                expected = None if record["forwarded_to"] is not None else type_of(sections, record["rva"])
                seen[expected] += 1
                if record["type"] != expected:
                    self.fail("%s: ordinal %d (%s) at RVA %#x: %s, not %s" % (
                        path, record["ordinal"], record["export_name"], record["rva"] or 0,
                        record["type"], expected))
        # Wine's folders hold all three: msvcrt's data, kernel32's forwards.
        self.assertGreater(seen["data"], 100)
        self.assertGreater(seen[None], 100)
        self.assertGreater(seen["code"], 10000)

    def test_recursive_reads_the_image_endings(self):
        def files_listed(args):
            done = subprocess.run([ARGS.dump, "--exports", "--json"] + args,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
            files = []
            for line in done.stdout.splitlines():
                record = json.loads(line)
                if not files or files[-1] != record["file"]:
                    files.append(record["file"])
            return files

        for given in ARGS.wine:
            folder = pathlib.Path(given.partition("=")[2])
            # Every file of the endings, in any case, named one by one in byte order.
            wanted = sorted(str(p) for p in folder.rglob("*")
                            if p.is_file() and p.suffix.lower() in
                            (".dll", ".exe", ".sys", ".ocx", ".drv", ".cpl"))
            endings = {pathlib.Path(w).suffix.lower() for w in wanted}
            self.assertLessEqual({".dll", ".exe", ".drv", ".sys"}, endings)
            named = files_listed(wanted)
            self.assertTrue(any(f.endswith(".drv") for f in named))
            self.assertEqual(files_listed(["-r", str(folder)]), named)


class WinePipe(unittest.TestCase):
    def test_a_piped_image_lists_as_the_file(self):
        for given in ARGS.wine:
            dll = pathlib.Path(given.partition("=")[2]) / "kernel32.dll"
            with self.subTest(dll=str(dll)):
                named = subprocess.run([ARGS.dump, "--exports", str(dll)], stdout=subprocess.PIPE)
                with open(dll, "rb") as f:
                    piped = subprocess.run([ARGS.dump, "--exports", "-"], input=f.read(),
                                           stdout=subprocess.PIPE)
                self.assertEqual((piped.returncode, piped.stdout), (0, named.stdout))
                self.assertGreater(len(named.stdout.splitlines()), 1000)


class WineFind(unittest.TestCase):
    def test_find_by_name_and_by_demangled_name(self):
        x64 = next((g.partition("=")[2] for g in ARGS.wine if g.startswith("x86-64=")), None)
        if not x64:
            self.skipTest("no x86-64 folder")
        folder = pathlib.Path(x64)
        found = subprocess.run([ARGS.dump, "--exports", "-r", "--find", "HeapAlloc", "--find", "Nope",
                                str(folder)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(found.returncode, 0)
        lines = found.stdout.decode().splitlines()
        self.assertIn("%s:[forward] [name] [2a2] HeapAlloc (KERNEL32.dll) -> NTDLL.RtlAllocateHeap"
                      % (folder / "kernel32.dll"), lines)
        self.assertTrue(all(" HeapAlloc (" in line for line in lines), lines)
        self.assertEqual(found.stderr, b"quenlark-dump: no export named Nope\n")
        none = subprocess.run([ARGS.dump, "--exports", "--find", "Nope", str(folder / "kernel32.dll")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((none.returncode, none.stdout), (3, b""))
        # msvcrt's operator new, by its demangled name only with -C.
        msvcrt = str(folder / "msvcrt.dll")
        plain = subprocess.run([ARGS.dump, "--exports", "--find", "void * __cdecl operator new(unsigned __int64)",
                                msvcrt], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(plain.returncode, 3)
        demangled = subprocess.run([ARGS.dump, "--exports", "-C", "--json", "--find",
                                    "void * __cdecl operator new(unsigned __int64)", msvcrt],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(demangled.returncode, 0, demangled.stderr)
        records = [json.loads(line) for line in demangled.stdout.splitlines()]
        self.assertEqual([r["export_name"] for r in records], ["??2@YAPEAX_K@Z"])


if __name__ == "__main__":
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--readobj", required=True)
    options.add_argument("--wine", action="append", default=[])
    ARGS, rest = options.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
