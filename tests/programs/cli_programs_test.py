#!/usr/bin/env python3
"""quenlark-dump on programs and DLLs: the fixture program that lld-link made
(delay imports, imports by ordinal) as lines and records; every PE file of
Wine's folders against llvm-readobj's reading, in one run; -r with and without
--programs; standard input; --find, -C, -H; TSV with libraries and programs in
one run; and damaged images (written by make_cli_programs from named fields)
with their message, status and error object. Each a table of labelled cases.

    cli_programs_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR
        --programs OUT (of make_programs.py) --images DIR (of make_cli_programs)
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import dump_options  # noqa: E402

ARGS = None
MACHINES = {0x8664: "x86-64", 0x14C: "i386", 0xAA64: "arm64"}

# The fixture program's imports, as hello.c and the two .def files make them:
# widgets.dll by name and by ordinal, gadgets.dll delay-loaded the same;
# llvm-dlltool gives a name's hint its ordinal.
HELLO_LINES = [
    b"[import] [name] [2] CloseWidget (widgets.dll)",
    b"[import] [name] [1] OpenWidget (widgets.dll)",
    b"[import] [ordinal] [7]  (widgets.dll)",
    b"[delay] [ordinal] [9]  (gadgets.dll)",
    b"[delay] [name] [0] MakeGadget (gadgets.dll)",
]

# make_cli_programs' kernel.exe.
KERNEL_LINES = [
    b"[import] [name] [266] GetTickCount (KERNEL32.dll)",
    b"[import] [name] [5a1] Sleep (KERNEL32.dll)",
    b"[import] [ordinal] [11]  (KERNEL32.dll)",
    b"[import] [name] [28c] MessageBoxA (USER32.dll)",
    b"[delay] [name] [d] GetOpenFileNameA (comdlg32.dll)",
    b"[delay] [ordinal] [3]  (comdlg32.dll)",
]


def run(*args, stdin=subprocess.DEVNULL, cwd=None):
    process = subprocess.run(ARGS.emulator + [ARGS.dump, *args], cwd=cwd or ARGS.workdir,
                             stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=600)
    out, err = process.stdout, process.stderr
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    return process.returncode, out, err


def shown(path):
    """A path below a -r folder as the dump shows it: a Windows build joins with \\."""
    return path.replace("/", "\\") if ARGS.emulator else path


def lines(out):
    return out.split(b"\n")[:-1] if out else []


def records(out):
    return [json.loads(line) for line in lines(out)]


def hello(machine="x86-64"):
    return os.path.join(ARGS.programs, "fixtures", machine, "hello.exe")


def image(name):
    return os.path.join(ARGS.images, name)


def text_bytes(record, field):
    """A name field's bytes: its text, or the base64 beside it."""
    if record.get(field + "_bytes") is not None:
        return base64.b64decode(record[field + "_bytes"])
    return None if record[field] is None else record[field].encode("utf-8")


class FixtureProgram(unittest.TestCase):
    def test_lines_of_each_machine(self):
        for machine in ("x86-64", "i386", "arm64"):
            with self.subTest(machine=machine):
                self.assertEqual(run(hello(machine)), (0, b"\n".join(HELLO_LINES) + b"\n", b""))

    def test_records(self):
        # (kind, name_type, number field, number, name, dll) by the .def files;
        # machine by lld-link's /machine.
        expected = [
            ("import", "name", "hint", 2, "CloseWidget", "widgets.dll"),
            ("import", "name", "hint", 1, "OpenWidget", "widgets.dll"),
            ("import", "ordinal", "ordinal", 7, None, "widgets.dll"),
            ("delay-import", "ordinal", "ordinal", 9, None, "gadgets.dll"),
            ("delay-import", "name", "hint", 0, "MakeGadget", "gadgets.dll"),
        ]
        for machine in ("x86-64", "i386", "arm64"):
            status, out, err = run("--json", hello(machine))
            self.assertEqual((status, err), (0, b""))
            got = records(out)
            self.assertEqual(len(got), len(expected))
            for index, (record, want, line) in enumerate(zip(got, expected, HELLO_LINES)):
                kind, name_type, number_field, number, name, dll = want
                with self.subTest(machine=machine, index=index):
                    other = "ordinal" if number_field == "hint" else "hint"
                    self.assertEqual(record["file"], hello(machine))
                    self.assertEqual(record["member"], index)
                    self.assertEqual((record["kind"], record["format"], record["machine"]),
                                     (kind, "pe", machine))
                    self.assertIsNone(record["type"])
                    self.assertEqual((record["name_type"], record[number_field]),
                                     (name_type, number))
                    self.assertNotIn(other, record)
                    self.assertEqual((record["symbol"], record["import_name"]), (name, name))
                    self.assertEqual((record["dll"], record["line"]),
                                     (dll, line.decode()))
                    self.assertNotIn("error", record)

    def test_offset_is_the_lookup_table_entry(self):
        # By the format: an entry by ordinal is the ordinal with the top bit
        # set, 4 bytes in PE32 (i386), 8 in PE32+; one by name has it clear.
        for machine, size in (("x86-64", 8), ("i386", 4), ("arm64", 8)):
            with open(hello(machine), "rb") as f:
                data = f.read()
            status, out, _ = run("--json", hello(machine))
            self.assertEqual(status, 0)
            for record in records(out):
                with self.subTest(machine=machine, member=record["member"]):
                    entry = int.from_bytes(data[record["offset"]:record["offset"] + size],
                                           "little")
                    top = 1 << (8 * size - 1)
                    if record["name_type"] == "ordinal":
                        self.assertEqual(entry, top | record["ordinal"])
                    else:
                        self.assertEqual(entry & top, 0)
                        rva = entry
                        self.assertNotEqual(rva, 0)


class WineFolders(unittest.TestCase):
    """Every PE file make_programs.py found (and the fixture programs), listed
    by one run, against what llvm-readobj-19 --coff-imports decodes."""

    def test_against_readobj(self):
        expected = {}
        order = []
        with open(os.path.join(ARGS.programs, "imports.txt"), encoding="ascii") as f:
            for line in f.read().splitlines():
                words = line.split(" ")
                if words[0] == "file":
                    path = " ".join(words[1:-1])
                    order.append(path)
                    expected[path] = (MACHINES.get(int(words[-1], 16)), [])
                    continue
                table, dll, name, number = words
                expected[order[-1]][1].append(
                    ("import" if table == "import" else "delay-import", bytes.fromhex(dll),
                     None if name == "-" else bytes.fromhex(name), int(number)))
        self.assertGreater(len(order), 3)
        status, out, err = run("--json", *order)
        self.assertEqual((status, err), (0, b""))
        got = {path: [] for path in order}
        for record in records(out):
            self.assertEqual(record["format"], "pe")
            self.assertEqual(record["machine"], expected[record["file"]][0], record["file"])
            number = record["hint"] if record["name_type"] == "name" else record["ordinal"]
            got[record["file"]].append((record["kind"], text_bytes(record, "dll"),
                                        text_bytes(record, "import_name"), number))
        for path in order:
            with self.subTest(path=path):
                self.assertEqual(got[path], expected[path][1])
        total = sum(len(imports) for _, imports in expected.values())
        print("%d files, %d imports as llvm-readobj reads them" % (len(order), total))

    def test_same_on_one_thread(self):
        files = [hello(), image("kernel.exe"), image("lookup-in-no-section.exe"), hello("i386")]
        many = run("--json", *files)
        self.assertEqual(run("--json", "-j", "1", *files), many)
        self.assertEqual(run("-j", "1", *files), run("-j", "3", *files))


class Inputs(unittest.TestCase):
    def folder(self, name, files):
        """A folder of the work folder holding `files`: {name: source path}."""
        path = os.path.join(ARGS.workdir, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        for target, source in files.items():
            os.makedirs(os.path.dirname(os.path.join(path, target)), exist_ok=True)
            shutil.copyfile(source, os.path.join(path, target))
        return name

    def test_recursive_with_and_without_programs(self):
        lib = os.path.join(ARGS.programs, "fixtures", "x86-64", "widgets.lib")
        tree = self.folder("tree", {"a/hello.exe": hello(), "b/kernel.DLL": image("kernel.exe"),
                                    "c/widgets.lib": lib, "d/named.bin": image("kernel.exe"),
                                    "e/MANGLED.Ocx": image("mangled.dll")})
        _, lib_lines, _ = run(lib)
        lib_prefixed = b"".join(shown("tree/c/widgets.lib").encode() + b":" + line + b"\n"
                                for line in lines(lib_lines))
        prefixed = lambda name, listed: b"".join(shown("tree/" + name).encode() + b":" + line +
                                                 b"\n" for line in listed)
        mangled = [b"[import] [name] [3] ?Draw@Widget@@QEAAXH@Z (widgets.dll)"]
        cases = [
            # label, words, (status, stdout, stderr)
            ("without --programs: only the libraries, as always", ["-r", tree],
             (0, lib_prefixed, b"")),
            ("with --programs: the images by name, in the paths' order, not named.bin",
             ["-r", "--programs", tree],
             (0, prefixed("a/hello.exe", HELLO_LINES) + prefixed("b/kernel.DLL", KERNEL_LINES)
              + lib_prefixed + prefixed("e/MANGLED.Ocx", mangled), b"")),
            ("a file that is an image, whatever its name, when named", [tree + "/d/named.bin"],
             (0, b"\n".join(KERNEL_LINES) + b"\n", b"")),
        ]
        for label, words, expected in cases:
            with self.subTest(label):
                self.assertEqual(run(*words), expected)

    def test_folder_of_dlls(self):
        dlls = self.folder("dlls", {"kernel.dll": image("kernel.exe"), "x.exe": hello()})
        empty = self.folder("empty", {})
        cases = [
            ("-r on a folder of DLLs lists nothing, as before", ["-r", dlls],
             (0, b"", b"quenlark-dump: dlls: no .lib or .a files\n")),
            ("--programs lists them", ["-r", "--programs", "--no-filename", dlls],
             (0, b"\n".join(KERNEL_LINES + HELLO_LINES) + b"\n", b"")),
            ("--programs on a folder of neither", ["-r", "--programs", empty],
             (0, b"", b"quenlark-dump: empty: no .lib, .a, .exe, .dll, .sys, .ocx, .drv, .cpl "
                      b"or .efi files\n")),
        ]
        for label, words, expected in cases:
            with self.subTest(label):
                self.assertEqual(run(*words), expected)

    def test_usage(self):
        end = dump_options.USAGE_END
        cases = [
            ("--programs without -r", ["--programs", hello()],
             b"quenlark-dump: --programs goes only with --recursive\n" + end),
            ("--programs with --def", ["-r", "--programs", "--def", "out", "x"],
             b"quenlark-dump: --programs does not go with --def\n" + end),
        ]
        for label, words, err in cases:
            with self.subTest(label):
                self.assertEqual(run(*words), (2, b"", err))
        status, _, err = run("-r", "--programs", "--diff", "a", "b")
        self.assertEqual(status, 2)
        self.assertIn(b"quenlark-dump: --programs does not go with --diff\n", err)

    def test_standard_input(self):
        with open(hello(), "rb") as f:
            data = f.read()
        path = os.path.join(ARGS.workdir, "stdin.exe")
        with open(path, "wb") as f:
            f.write(data)
        expected = b"".join(b"(standard input):" + line + b"\n" for line in HELLO_LINES)
        with open(path, "rb") as f:
            self.assertEqual(run("-H", "-", stdin=f), (0, expected, b""))
        # A pipe: the reader's reads out of order are the stream's business.
        process = subprocess.run(ARGS.emulator + [ARGS.dump, "--json", "-"], input=data,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(process.returncode, 0)
        got = records(process.stdout.replace(b"\r\n", b"\n"))
        self.assertEqual([r["line"].encode() for r in got], HELLO_LINES)
        self.assertEqual({r["file"] for r in got}, {"(standard input)"})

    def test_prefix(self):
        self.assertEqual(run("-H", hello()),
                         (0, b"".join(hello().encode() + b":" + line + b"\n"
                                      for line in HELLO_LINES), b""))


class Find(unittest.TestCase):
    def test_names(self):
        lib = os.path.join(ARGS.programs, "fixtures", "x86-64", "widgets.lib")
        files = [lib, hello(), image("kernel.exe")]
        cases = [
            # label, names, status, [(file, line)] expected, names not found
            ("a name imported by the program and declared by the library", ["OpenWidget"], 0,
             [(lib, "[code] [name] [1] OpenWidget (widgets.dll)"),
              (hello(), "[import] [name] [1] OpenWidget (widgets.dll)")], []),
            ("a delay import", ["MakeGadget"], 0,
             [(hello(), "[delay] [name] [0] MakeGadget (gadgets.dll)")], []),
            ("two names, one of them only in kernel.exe", ["Sleep", "GetOpenFileNameA"], 0,
             [(image("kernel.exe"), "[import] [name] [5a1] Sleep (KERNEL32.dll)"),
              (image("kernel.exe"), "[delay] [name] [d] GetOpenFileNameA (comdlg32.dll)")], []),
            ("the IAT slot's symbol is the library's, not the image's", ["__imp_OpenWidget"], 0,
             [(lib, "[code] [name] [1] OpenWidget (widgets.dll)")], []),
            ("no symbol of a linker's stands for an image's import", ["__imp_Sleep"], 3, [],
             ["__imp_Sleep"]),
            ("no part of a name", ["Widget"], 3, [], ["Widget"]),
        ]
        for label, names, status, found, missing in cases:
            with self.subTest(label):
                words = [w for name in names for w in ("--find", name)]
                got_status, out, err = run("--json", *words, *files)
                self.assertEqual(got_status, status)
                self.assertEqual([(r["file"], r["line"]) for r in records(out)], found)
                self.assertEqual(err, b"".join(b"quenlark-dump: no import named %s\n" % n.encode()
                                               for n in missing))

    def test_demangled(self):
        line = b"[import] [name] [3] public: void __cdecl Widget::Draw(int) (widgets.dll)\n"
        self.assertEqual(run("-C", image("mangled.dll")), (0, line, b""))
        status, out, _ = run("-C", "--json", "--find", "public: void __cdecl Widget::Draw(int)",
                             image("mangled.dll"))
        self.assertEqual(status, 0)
        (record,) = records(out)
        self.assertEqual((record["symbol"], record["demangled"]),
                         ("?Draw@Widget@@QEAAXH@Z", "public: void __cdecl Widget::Draw(int)"))


class Tsv(unittest.TestCase):
    def test_libraries_and_programs_in_one_run(self):
        lib = os.path.join(ARGS.programs, "fixtures", "x86-64", "widgets.lib")
        status, out, err = run("--tsv", lib, image("kernel.exe"))
        self.assertEqual((status, err), (0, b""))
        rows = [row.split(b"\t") for row in lines(out)]
        header = rows[0]
        self.assertEqual(header, b"file member offset kind format machine type name_type ordinal "
                                 b"hint symbol import_name dll line error reason "
                                 b"parse_error".split(b" "))
        self.assertEqual(sum(1 for row in rows if row == header), 1)
        cell = lambda row, name: row[header.index(name)]
        library = [row for row in rows[1:] if cell(row, b"file") == lib.encode()]
        program = [row for row in rows[1:] if cell(row, b"file") == image("kernel.exe").encode()]
        self.assertEqual(len(library) + len(program), len(rows) - 1)
        self.assertTrue(library and all(cell(r, b"format") == b"microsoft" for r in library))
        self.assertEqual([cell(r, b"line") for r in program], KERNEL_LINES)
        self.assertEqual([(cell(r, b"kind"), cell(r, b"format"), cell(r, b"type"),
                           cell(r, b"ordinal"), cell(r, b"hint"), cell(r, b"symbol"))
                          for r in program],
                         [(b"import", b"pe", b"", b"", b"614", b"GetTickCount"),
                          (b"import", b"pe", b"", b"", b"1441", b"Sleep"),
                          (b"import", b"pe", b"", b"17", b"", b""),
                          (b"import", b"pe", b"", b"", b"652", b"MessageBoxA"),
                          (b"delay-import", b"pe", b"", b"", b"13", b"GetOpenFileNameA"),
                          (b"delay-import", b"pe", b"", b"3", b"", b"")])


class Schema(unittest.TestCase):
    def test_records_and_error_objects_are_the_listings(self):
        try:
            import jsonschema
        except ImportError:  # Debian's python3-jsonschema (scripts/setup.sh)
            self.skipTest("no jsonschema module")
        with open(ARGS.schema, encoding="utf-8") as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        files = [hello(m) for m in ("x86-64", "i386", "arm64")] + [
            image(name) for name in ("kernel.exe", "mangled.dll", "lookup-without-end.exe",
                                     "mz-only.exe")]
        kinds = set()
        for extra in ([], ["--demangle"]):
            _, out, _ = run("--json", *extra, *files)
            for record in records(out):
                kinds.add(record["kind"])
                errors = [e.message for e in validator.iter_errors(record)]
                self.assertEqual(errors, [], record)
        self.assertEqual(kinds, {"import", "delay-import", "error"})


class Damaged(unittest.TestCase):
    def places(self):
        with open(image("places.txt"), encoding="ascii") as f:
            return {name: int(byte) for name, byte in (line.split() for line in f)}

    def test_message_status_and_error_object(self):
        at = self.places()
        no_pe = 'not a PE image: no "PE\\0\\0" signature at byte 64, where its DOS header points ' \
                '(at byte 60)'
        cases = [
            # label, file, lines before the damage, the reader's words
            ("MZ only", "mz-only.exe", [], "not a PE image: its DOS header is cut short "
                                           "(2 bytes of 64)"),
            ("a DOS header pointing past the file", "dos-header-only.exe", [], no_pe),
            ("the PE signature cut", "pe-signature-cut.exe", [], no_pe),
            ("the import table past the file", "import-table-past-file.exe", [],
             "the import directory: its descriptor 0 is cut short by the end of the file "
             "(at byte %d)" % at["import-table-past-file.exe"]),
            ("a lookup table in no section", "lookup-in-no-section.exe", KERNEL_LINES[:3],
             "the lookup table of import descriptor 1 (USER32.dll): its RVA 0x9000 lies in no "
             "section (at byte %d)" % at["lookup-in-no-section.exe"]),
            ("a lookup table without its end", "lookup-without-end.exe",
             KERNEL_LINES[:3] + [b"[import] [ordinal] [5]  (USER32.dll)"],
             "the lookup table of import descriptor 1 (USER32.dll): its entries from RVA 0x8000 "
             "run past the end of section .lt with no zero entry (at byte %d)"
             % at["lookup-without-end.exe"]),
        ]
        for label, name, before, words in cases:
            path = image(name)
            message = b"quenlark-dump: %s: %s\n" % (path.encode(), words.encode())
            with self.subTest(label, form="text"):
                # One PATH: no dialog's message follows (the dialog reads no images).
                self.assertEqual(run(path), (1, b"".join(l + b"\n" for l in before), message))
            with self.subTest(label, form="json"):
                status, out, err = run("--json", path)
                self.assertEqual((status, err), (1, message))
                got = records(out)
                self.assertEqual([r["line"].encode() for r in got[:-1]], before)
                self.assertEqual(got[-1], {"file": path, "kind": "error", "error": words,
                                           "reason": words, "parse_error": None})
            with self.subTest(label, form="the next file read"):
                status, out, err = run("--no-filename", path, hello())
                self.assertEqual((status, err), (1, message))
                self.assertEqual(lines(out), before + HELLO_LINES)


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--programs", required=True, help="make_programs.py's OUT")
    options.add_argument("--images", required=True, help="make_cli_programs' folder")
    options.add_argument("--schema", required=True, help="docs/schema/listing.schema.json")
    ARGS, rest = dump_options.parse(options)
    ARGS.dump = os.path.abspath(ARGS.dump)
    ARGS.programs = os.path.abspath(ARGS.programs)
    ARGS.images = os.path.abspath(ARGS.images)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
