#!/usr/bin/env python3
"""quenlark-dump --against: every kind of problem with its line, its JSON object
and TSV row, the summary and the exit status; several DLL paths, folders and
machines; -r, -j, --find, --imports-only; damaged libraries and DLLs.

    against_test.py --dump PROGRAM [--emulator A|B|...] --dlltool LLVM-DLLTOOL
                    --dlls FIXTURE-DIR --workdir DIR

The DLLs are those make_dlls.py built with the mingw-w64 cross compilers (see
dlls/widgets.def: OpenWidget @1, CloseWidget @5, Count @7 (internal_count),
ordinal 9 by number only, widget_data @10 DATA, Alloc @12 forwarded to
NTDLL.RtlAllocateHeap, SetWidget @13, widget_limit @14 DATA; gadgets.dll:
MakeGadget @100, gadget_count @101), for x86-64 and i386. The libraries are
written by llvm-dlltool from .def texts, or by the tests' archive writer where
no tool writes one; the expected lines are spelled out.
"""

import base64
import json
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "cli"))
from libwriter import Import, Library  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)
import same_run  # noqa: E402

ARGS = None
X64 = ["-m", "i386:x86-64"]
I386 = ["-m", "i386"]
I386_K = ["-m", "i386", "-k"]
MACHINE_X64 = 0x8664


def run(*args, limit_memory=False):
    """(status, stdout, stderr) of quenlark-dump with `args`, run in the work folder."""
    def cap():  # 256 MiB of address space: a table sized by a hostile count would not fit
        resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
    done = subprocess.run(ARGS.emulator + [ARGS.dump] + list(args), cwd=ARGS.workdir,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                          preexec_fn=cap if limit_memory else None)
    err = done.stderr
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        err = err.replace(b"\r\n", b"\n")
    return done.returncode, done.stdout, err


def path(name):
    return os.path.join(ARGS.workdir, name)


def sep():
    return "\\" if ARGS.emulator else "/"


def dll(folder, name="widgets.dll"):
    """A crafted DLL as quenlark-dump shows it when its folder is given."""
    return folder + sep() + name


def library(name, text, tool=X64, dll_name="widgets.dll"):
    """Writes the library of a .def text's EXPORTS lines at `name`; returns `name`."""
    os.makedirs(os.path.dirname(path(name)) or ".", exist_ok=True)
    definition = path(name + ".def")
    with open(definition, "w", encoding="latin-1") as f:
        f.write("LIBRARY %s\nEXPORTS\n%s\n" % (dll_name, "\n".join("  " + x for x in text)))
    subprocess.run([ARGS.dlltool] + tool + ["-d", definition, "-l", path(name)], check=True)
    return name


def written(name, imports):
    """Writes a library of short imports made here (for what no tool writes)."""
    os.makedirs(os.path.dirname(path(name)) or ".", exist_ok=True)
    with open(path(name), "wb") as f:
        f.write(Library(imports).bytes())
    return name


def summary(checked, not_exported, missing):
    return "%d imports checked, %d not exported, %d DLLs not found\n" % (
        checked, not_exported, missing)


W64 = "x86-64"   # the folders of crafted DLLs, below the work folder
W32 = "i386"

# Each row: a library (its .def lines, the tool's machine), the --against PATHs,
# the lines printed (each "LINE: MESSAGE", with {x64} and {x86} for the crafted
# widgets.dll of each folder), the problem word of each, the summary's counts
# and the status.
CASES = [
    dict(label="every import found: by name, by ordinal only, data, const, a forwarder",
         text=["OpenWidget", "CloseWidget @5", "Hidden @9 NONAME", "Anything @9 NONAME",
               "widget_data DATA", "widget_limit CONSTANT", "Alloc", "Count"],
         against=[W64], lines=[], problems=[], counts=(8, 0, 0), status=0),
    dict(label="an import by name the DLL does not export",
         text=["OpenWidget", "Missing"], against=[W64],
         lines=["[code] [name] [0] Missing (widgets.dll): not exported by {x64}"],
         problems=["not exported"], counts=(2, 1, 0), status=12),
    dict(label="a renamed export: the internal name is not exported",
         text=["Count", "internal_count"], against=[W64],
         lines=["[code] [name] [0] internal_count (widgets.dll): not exported by {x64}"],
         problems=["not exported"], counts=(2, 1, 0), status=12),
    dict(label="data and const imports are checked the same way",
         text=["gadget_count DATA", "gadget_limit CONSTANT"], against=[W64],
         lines=["[data] [name] [0] gadget_count (widgets.dll): not exported by {x64}",
                "[const] [name] [0] gadget_limit (widgets.dll): not exported by {x64}"],
         problems=["not exported", "not exported"], counts=(2, 2, 0), status=12),
    dict(label="by ordinal: an ordinal in a gap of the table",
         text=["Nothing @3 NONAME"], against=[W64],
         lines=["[code] [ordinal] [3] Nothing (widgets.dll): not exported by {x64}"],
         problems=["not exported"], counts=(1, 1, 0), status=12),
    dict(label="by ordinal: the ordinal exports another function, the symbol's at another",
         text=["OpenWidget @5 NONAME"], against=[W64],
         lines=["[code] [ordinal] [5] OpenWidget (widgets.dll): ordinal 5 is exported as "
                "CloseWidget by {x64}, and OpenWidget as ordinal 1"],
         problems=["other function"], counts=(1, 1, 0), status=12),
    dict(label="by ordinal: an ordinal exported by number only, the symbol's at another",
         text=["OpenWidget @9 NONAME"], against=[W64],
         lines=["[code] [ordinal] [9] OpenWidget (widgets.dll): ordinal 9 is exported by "
                "number only by {x64}, and OpenWidget as ordinal 1"],
         problems=["other function"], counts=(1, 1, 0), status=12),
    dict(label="by ordinal: an ordinal not exported, the symbol's at another",
         text=["OpenWidget @2 NONAME"], against=[W64],
         lines=["[code] [ordinal] [2] OpenWidget (widgets.dll): not exported by {x64}, which "
                "exports OpenWidget as ordinal 1"],
         problems=["not exported"], counts=(1, 1, 0), status=12),
    dict(label="an export-as name: the name after the DLL's is looked up",
         text=["Shown EXPORTAS Count", "Other EXPORTAS internal_count"], against=[W64],
         lines=["[code] [???] [0] Other (widgets.dll): not exported by {x64}"],
         problems=["not exported"], counts=(2, 1, 0), status=12),
    dict(label="i386: the undecorated import name of a stdcall symbol",
         text=["SetWidget@8", "OpenWidget"], tool=I386_K, against=[W32],
         lines=[], problems=[], counts=(2, 0, 0), status=0),
    dict(label="i386: without the @8 cut, SetWidget@8 is not exported",
         text=["SetWidget@8"], tool=I386, against=[W32],
         lines=["[code] [noprefix] [0] _SetWidget@8 (widgets.dll): not exported by {x86}"],
         problems=["not exported"], counts=(1, 1, 0), status=12),
    dict(label="i386: an ordinal's decorated symbol names a function at another ordinal",
         text=["OpenWidget @5 NONAME"], tool=I386, against=[W32],
         lines=["[code] [ordinal] [5] _OpenWidget (widgets.dll): ordinal 5 is exported as "
                "CloseWidget by {x86}, and OpenWidget as ordinal 1"],
         problems=["other function"], counts=(1, 1, 0), status=12),
    dict(label="no DLL of that name given",
         text=["MakeGadget"], dll_name="gadgets.dll", against=[W64 + "/widgets.dll"],
         lines=["[code] [name] [0] MakeGadget (gadgets.dll): no DLL named gadgets.dll given"],
         problems=["no DLL"], counts=(0, 0, 1), status=4,
         once=["no DLL named gadgets.dll given (1 import)"], once_problems=["no DLL"]),
    dict(label="a DLL of another machine only: reported, not matched",
         text=["OpenWidget", "Missing"], against=[W32],
         lines=["[code] [name] [0] OpenWidget (widgets.dll): no x86-64 DLL named widgets.dll "
                "given ({x86} is i386)",
                "[code] [name] [0] Missing (widgets.dll): no x86-64 DLL named widgets.dll "
                "given ({x86} is i386)"],
         problems=["other machine", "other machine"], counts=(0, 0, 1), status=4,
         once=["no x86-64 DLL named widgets.dll given ({x86} is i386; 2 imports)"],
         once_problems=["other machine"]),
    dict(label="two PATHs: the first DLL of the import's machine is taken",
         text=["OpenWidget"], against=[W32, W64], lines=[], problems=[], counts=(1, 0, 0),
         status=0),
    # llvm-lib lists the joined library's members by name: gadgets.dll's first.
    dict(label="an import not exported and a DLL not found: 12",
         text=["Missing"], also=("gadgets.dll", ["MakeGadget"]),
         against=[W64 + "/widgets.dll"],
         lines=["[code] [name] [0] MakeGadget (gadgets.dll): no DLL named gadgets.dll given",
                "[code] [name] [0] Missing (widgets.dll): not exported by " + W64
                + "/widgets.dll"],
         problems=["no DLL", "not exported"], counts=(1, 1, 1), status=12,
         # Said once, after the library's other problems.
         once=["[code] [name] [0] Missing (widgets.dll): not exported by " + W64
               + "/widgets.dll", "no DLL named gadgets.dll given (1 import)"],
         once_problems=["not exported", "no DLL"]),
]

# The two ways a DLL not given is said: once per library and DLL (the
# default), or for each import (--each-import, the lines of CASES).
EACH_IMPORT = ["--each-import"]
ONCE = []


def case_library(number, case):
    name = "cases/%02d.lib" % number
    if not os.path.exists(path(name)):
        pieces = [library(name + ".0", case["text"], case.get("tool", X64),
                          case.get("dll_name", "widgets.dll"))]
        if "also" in case:
            pieces.append(library(name + ".1", case["also"][1], case.get("tool", X64),
                                  case["also"][0]))
        if len(pieces) == 1:
            shutil.copyfile(path(pieces[0]), path(name))
        else:  # one library of two DLLs' imports: an archive of both libraries' members
            subprocess.run([ARGS.lib, "/out:" + path(name)] + [path(p) for p in pieces],
                           check=True)
    return name


def expected_lines(case, mode=EACH_IMPORT):
    lines = case["lines"] if mode == EACH_IMPORT else case.get("once", case["lines"])
    return [line.format(x64=dll(W64), x86=dll(W32)) for line in lines]


def expected_problems(case, mode=EACH_IMPORT):
    return case["problems"] if mode == EACH_IMPORT else case.get("once_problems",
                                                                  case["problems"])


def tsv_text(cell):
    """A TSV cell's text: \\t, \\n, \\r and \\\\ back to the bytes they stand for."""
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1),
                                                                               m.group(1)), cell)


def listing(lib):
    """The members as --json lists them, by member index."""
    return dump_options.listings(run, [lib])[lib]


class Problems(unittest.TestCase):
    def test_lines_summary_and_status(self):
        for number, case in enumerate(CASES):
            for mode in (ONCE, EACH_IMPORT):
                with self.subTest(case["label"], mode=mode):
                    lib = case_library(number, case)
                    args = [word for p in case["against"] for word in ("--against", p)]
                    status, out, err = run(*mode, *args, lib)
                    self.assertEqual(out.decode("latin-1").splitlines(), expected_lines(case, mode))
                    self.assertEqual(err.decode("latin-1"), summary(*case["counts"]))
                    self.assertEqual(status, case["status"], err)

    def test_json_objects_carry_the_listed_import(self):
        # With --each-import the objects are as they were before the count:
        # six fields, never `imports`. Said once, a DLL not given has the
        # count last, and the first of its imports.
        keys = ["problem", "message", "against", "exported_as", "exported_ordinal", "import"]
        listed = dump_options.listings(run, [case_library(number, case)
                                             for number, case in enumerate(CASES)])
        for number, case in enumerate(CASES):
            for mode in (ONCE, EACH_IMPORT):
                with self.subTest(case["label"], mode=mode):
                    lib = case_library(number, case)
                    args = [word for p in case["against"] for word in ("--against", p)]
                    status, out, err = run("--json", *mode, *args, lib)
                    self.assertEqual(status, case["status"], err)
                    objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
                    lines = expected_lines(case, mode)
                    members = listed[lib]
                    self.assertEqual([o["problem"] for o in objects],
                                     expected_problems(case, mode))
                    for obj, line in zip(objects, lines):
                        self.assertEqual(obj["import"], members[obj["import"]["member"]])
                        if "imports" in obj:
                            self.assertEqual(mode, ONCE)
                            self.assertEqual(list(obj), keys + ["imports"])
                            self.assertEqual(obj["message"], line)
                        else:
                            self.assertEqual(list(obj), keys)
                            self.assertEqual(obj["import"]["line"] + ": " + obj["message"], line)
                        if obj["problem"] == "no DLL":
                            self.assertIsNone(obj["against"])
                        else:
                            self.assertIn(obj["against"]["file"], line)
                            self.assertIn(obj["against"]["machine"], ("x86-64", "i386"))

    def test_json_names_in_a_message_as_members_names_are(self):
        # A DLL name in UTF-8 ("gé.dll"), and one whose byte 0xE9 is no UTF-8:
        # neither is given, and the message names it.
        rows = [("caf\xc3\xa9.dll", "text"), ("caf\xe9.dll", "bytes")]
        for dll_name, form in rows:
            with self.subTest(form):
                lib = library("names/%s.lib" % form, ["Open"], dll_name=dll_name)
                status, out, _ = run("--json", "--against", W64, lib)
                self.assertEqual(status, 4)
                obj = json.loads(out.decode("utf-8"))
                message = b"no DLL named " + dll_name.encode("latin-1") + b" given (1 import)"
                if form == "text":
                    self.assertEqual(obj["message"], message.decode("utf-8"))
                    self.assertNotIn("message_bytes", obj)
                else:
                    self.assertIsNone(obj["message"])
                    self.assertEqual(base64.b64decode(obj["message_bytes"]), message)
                self.assertEqual(list(obj)[:3], ["problem", "message",
                                                 "against" if form == "text" else "message_bytes"])

    def test_json_details_of_an_ordinal_bound_elsewhere(self):
        number = next(i for i, c in enumerate(CASES) if c["label"].startswith(
            "by ordinal: the ordinal exports another function"))
        status, out, _ = run("--json", "--against", W64, case_library(number, CASES[number]))
        obj = json.loads(out)
        self.assertEqual((status, obj["exported_as"], obj["exported_ordinal"]),
                         (12, "CloseWidget", 1))
        self.assertEqual(obj["against"], {"file": dll(W64), "machine": "x86-64"})

    def test_tsv_rows_are_the_json_objects(self):
        number = next(i for i, c in enumerate(CASES) if c["label"].startswith(
            "a DLL of another machine"))
        lib = case_library(number, CASES[number])
        status, out, _ = run("--tsv", *EACH_IMPORT, "--against", W32, lib)
        self.assertEqual(status, 4)
        rows = [row.split("\t") for row in out.decode("latin-1").split("\n")]
        self.assertEqual(rows[-1], [""])
        fields = ["file", "member", "offset", "kind", "format", "machine", "type", "name_type",
                  "ordinal", "hint", "symbol", "import_name", "dll", "line", "error", "reason",
                  "parse_error"]
        self.assertEqual(rows[0], ["problem", "message", "against_file", "against_machine",
                                   "exported_as", "exported_ordinal"]
                         + ["import_" + f for f in fields])
        _, out, _ = run("--json", *EACH_IMPORT, "--against", W32, lib)
        objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        self.assertEqual(len(rows), len(objects) + 2)
        for row, obj in zip(rows[1:-1], objects):
            self.assertEqual(len(row), len(rows[0]))
            cells = {name: tsv_text(cell) for name, cell in zip(rows[0], row)}
            self.assertEqual((cells["problem"], cells["message"], cells["against_file"],
                              cells["against_machine"], cells["exported_as"],
                              cells["exported_ordinal"]),
                             (obj["problem"], obj["message"], obj["against"]["file"],
                              obj["against"]["machine"], "", ""))
            for field in fields:
                value = obj["import"].get(field)
                self.assertEqual(cells["import_" + field], "" if value is None else str(value))


class SaidOnce(unittest.TestCase):
    """A library's imports from DLLs not given, said once per DLL with their
    count, after its other problems, in the order the DLL names were first
    met; --each-import says each import as before."""

    @classmethod
    def setUpClass(cls):
        # user32 three times (in three spellings: one DLL to the loader),
        # shell.dll once, and widgets.dll's imports, one found, two not exported.
        cls.lib = written("once/mixed.lib", [
            Import("Open", dll="user32.dll", machine=MACHINE_X64),
            Import("Missing", machine=MACHINE_X64),
            Import("Close", dll="shell.dll", machine=MACHINE_X64),
            Import("Show", dll="USER32.DLL", machine=MACHINE_X64),
            Import("OpenWidget", machine=MACHINE_X64),
            Import("Hide", dll="user32", machine=MACHINE_X64),
            Import("Lost", machine=MACHINE_X64)])
        cls.members = listing(cls.lib)

    def member(self, symbol):
        return next(m for m in self.members.values() if m["symbol"] == symbol)

    def test_text(self):
        not_exported = "[code] [name] [0] %s (widgets.dll): not exported by " + dll(W64)
        no_dll = "[code] [name] [0] %s (%s): no DLL named %s given"
        rows = [
            ("once, after the library's other problems", [], "", [
                not_exported % "Missing", not_exported % "Lost",
                "no DLL named user32.dll given (3 imports)",
                "no DLL named shell.dll given (1 import)"]),
            ("once, each line after its PATH", ["-H"], "once/mixed.lib:", [
                not_exported % "Missing", not_exported % "Lost",
                "no DLL named user32.dll given (3 imports)",
                "no DLL named shell.dll given (1 import)"]),
            ("--each-import: every import in member order, as before", EACH_IMPORT, "", [
                no_dll % ("Open", "user32.dll", "user32.dll"), not_exported % "Missing",
                no_dll % ("Close", "shell.dll", "shell.dll"),
                no_dll % ("Show", "USER32.DLL", "USER32.DLL"),
                no_dll % ("Hide", "user32", "user32"), not_exported % "Lost"]),
        ]
        for label, args, prefix, lines in rows:
            with self.subTest(label):
                status, out, err = run(*args, "--against", W64, self.lib)
                self.assertEqual(out.decode().splitlines(), [prefix + line for line in lines])
                # The count on standard error is the same either way.
                self.assertEqual((status, err), (12, summary(3, 2, 2).encode()))

    def test_json(self):
        keys = ["problem", "message", "against", "exported_as", "exported_ordinal", "import"]
        status, out, _ = run("--json", "--against", W64, self.lib)
        self.assertEqual(status, 12)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        rows = [  # (problem, message, the import, the count or None for no field)
            ("not exported", "not exported by " + dll(W64), "Missing", None),
            ("not exported", "not exported by " + dll(W64), "Lost", None),
            ("no DLL", "no DLL named user32.dll given (3 imports)", "Open", 3),
            ("no DLL", "no DLL named shell.dll given (1 import)", "Close", 1),
        ]
        self.assertEqual(len(objects), len(rows))
        for obj, (problem, message, symbol, imports) in zip(objects, rows):
            with self.subTest(message):
                self.assertEqual(list(obj), keys + ([] if imports is None else ["imports"]))
                self.assertEqual((obj["problem"], obj["message"], obj.get("imports")),
                                 (problem, message, imports))
                # A DLL not given said once carries the first of its imports.
                self.assertEqual(obj["import"], self.member(symbol))
                self.assertEqual(obj["against"] is None, problem == "no DLL")
        status, out, _ = run("--json", *EACH_IMPORT, "--against", W64, self.lib)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual([(o["problem"], o["import"]["symbol"], list(o)) for o in objects],
                         [("no DLL", "Open", keys), ("not exported", "Missing", keys),
                          ("no DLL", "Close", keys), ("no DLL", "Show", keys),
                          ("no DLL", "Hide", keys), ("not exported", "Lost", keys)])

    def test_tsv(self):
        status, out, _ = run("--tsv", "--against", W64, self.lib)
        self.assertEqual(status, 12)
        rows = [row.split("\t") for row in out.decode().splitlines()]
        header = rows[0]
        _, each, _ = run("--tsv", *EACH_IMPORT, "--against", W64, self.lib)
        each_rows = [row.split("\t") for row in each.decode().splitlines()]
        # The count is the last column, and only without --each-import.
        self.assertEqual(header, each_rows[0] + ["imports"])
        cells = [dict(zip(header, row)) for row in rows[1:]]
        self.assertTrue(all(len(row) == len(header) for row in rows))
        self.assertEqual([(c["problem"], c["import_symbol"], c["import_dll"], c["imports"])
                          for c in cells],
                         [("not exported", "Missing", "widgets.dll", ""),
                          ("not exported", "Lost", "widgets.dll", ""),
                          ("no DLL", "Open", "user32.dll", "3"),
                          ("no DLL", "Close", "shell.dll", "1")])
        self.assertEqual([dict(zip(each_rows[0], row))["import_symbol"] for row in each_rows[1:]],
                         ["Open", "Missing", "Close", "Show", "Hide", "Lost"])

    def test_find_counts_only_the_imports_found(self):
        status, out, err = run("--find", "Show", "--find", "Hide", "--find", "Lost",
                               "--against", W64, self.lib)
        self.assertEqual(out.decode().splitlines(), [
            "[code] [name] [0] Lost (widgets.dll): not exported by " + dll(W64),
            "no DLL named USER32.DLL given (2 imports)"])
        self.assertEqual((status, err), (12, summary(1, 1, 1).encode()))

    def test_each_import_only_with_against(self):
        status, out, err = run("--each-import", self.lib)
        self.assertEqual((status, out), (2, b""))
        self.assertTrue(err.startswith(b"quenlark-dump: --each-import goes only with --against\n"),
                        err)


class Lookups(unittest.TestCase):
    """How a DLL is found for an import: by its file name in any case, ".dll"
    added where the name has none, PATHs in order."""

    def test_names_in_any_case_and_without_an_extension(self):
        os.makedirs(path("upper"), exist_ok=True)
        shutil.copyfile(path(W64 + "/widgets.dll"), path("upper/WIDGETS.DLL"))
        lib = written("lookups/names.lib", [
            Import("OpenWidget", dll="widgets.dll", machine=MACHINE_X64),
            Import("CloseWidget", dll="Widgets", machine=MACHINE_X64),
            Import("Missing", dll="wIdGeTs.DlL", machine=MACHINE_X64),
            Import("Gone", dll="widgets.", machine=MACHINE_X64)])
        status, out, err = run("--against", "upper", lib)
        shown = dll("upper", "WIDGETS.DLL")
        self.assertEqual(out.decode().splitlines(), [
            "[code] [name] [0] Missing (wIdGeTs.DlL): not exported by " + shown,
            "no DLL named widgets. given (1 import)"])
        self.assertEqual((status, err), (12, summary(3, 1, 1).encode()))

    def test_a_file_path_is_found_by_its_file_name_only(self):
        os.makedirs(path("renamed"), exist_ok=True)
        shutil.copyfile(path(W64 + "/widgets.dll"), path("renamed/widgets-1.4.dll"))
        lib = library("lookups/file.lib", ["OpenWidget"])
        status, out, err = run("--against", "renamed/widgets-1.4.dll", lib)
        self.assertEqual(out.decode().splitlines(), ["no DLL named widgets.dll given (1 import)"])
        self.assertEqual(status, 4)

    def test_the_first_path_that_has_the_dll_is_taken(self):
        # gadgets.dll copied as widgets.dll: it exports no OpenWidget.
        os.makedirs(path("impostor"), exist_ok=True)
        shutil.copyfile(path(W64 + "/gadgets.dll"), path("impostor/widgets.dll"))
        lib = library("lookups/order.lib", ["OpenWidget"])
        self.assertEqual(run("--against", W64, "--against", "impostor", lib)[0], 0)
        status, out, _ = run("--against", "impostor", "--against", W64, lib)
        self.assertEqual((status, out.decode()), (12, "[code] [name] [0] OpenWidget "
                         "(widgets.dll): not exported by " + dll("impostor") + "\n"))

    def test_an_import_with_no_name_to_look_up(self):
        lib = written("lookups/nametype.lib", [
            Import("OpenWidget", name_type=5, machine=MACHINE_X64)])
        status, out, err = run("--json", "--against", W64, lib)
        obj = json.loads(out)
        self.assertEqual((obj["problem"], obj["message"]),
                         ("no import name", "name type 0x5 gives no name to look up in "
                          + dll(W64)))
        self.assertEqual((status, err), (12, summary(1, 1, 0).encode()))


class Runs(same_run.RunTestCase):
    """Several libraries: -r, threads, --find, --imports-only, prefixes."""

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(path("tree"), ignore_errors=True)
        library("tree/a/first.lib", ["OpenWidget", "Missing", "Nothing @3 NONAME"])
        library("tree/a/second.lib", ["MakeGadget", "Unmade"], dll_name="gadgets.dll")
        library("tree/b/third.lib", ["Lost"], dll_name="absent.dll")
        library("tree/b/x86.lib", ["OpenWidget", "Missing"], tool=I386)
        for n in range(12):
            library("tree/c/%02d.lib" % n, ["OpenWidget", "Gone%02d" % n])
        # Two DLLs not given, met in an order of each library's own, among
        # imports found and not exported: what each says once waits for the
        # library's end, whichever thread read it.
        for n in range(8):
            first, second = ("one.dll", "two.dll") if n % 2 else ("two.dll", "one.dll")
            written("tree/d/%d.lib" % n, [
                Import("A%d" % n, dll=first, machine=MACHINE_X64),
                Import("OpenWidget", machine=MACHINE_X64),
                Import("B%d" % n, dll=second, machine=MACHINE_X64),
                Import("Gone%d" % n, machine=MACHINE_X64),
                Import("C%d" % n, dll=first.upper(), machine=MACHINE_X64)])

    def tree_lines(self):
        prefix = "tree" + sep()
        lines = [
            prefix + "a" + sep() + "first.lib:[code] [name] [0] Missing (widgets.dll): "
            "not exported by " + dll(W64),
            prefix + "a" + sep() + "first.lib:[code] [ordinal] [3] Nothing (widgets.dll): "
            "not exported by " + dll(W64),
            prefix + "a" + sep() + "second.lib:[code] [name] [0] Unmade (gadgets.dll): "
            "not exported by " + dll(W64, "gadgets.dll"),
            prefix + "b" + sep() + "third.lib:no DLL named absent.dll given (1 import)",
            prefix + "b" + sep() + "x86.lib:[code] [noprefix] [0] _Missing (widgets.dll): "
            "not exported by " + dll(W32)]
        for n in range(12):
            lines.append(prefix + "c" + sep() + "%02d.lib:[code] [name] [0] Gone%02d "
                         "(widgets.dll): not exported by %s" % (n, n, dll(W64)))
        for n in range(8):
            first, second = ("one.dll", "two.dll") if n % 2 else ("two.dll", "one.dll")
            lib = prefix + "d" + sep() + "%d.lib:" % n
            lines += [lib + "[code] [name] [0] Gone%d (widgets.dll): not exported by %s"
                      % (n, dll(W64)),
                      lib + "no DLL named %s given (2 imports)" % first,
                      lib + "no DLL named %s given (1 import)" % second]
        return lines

    def test_recursive_in_path_order(self):
        status, out, err = run("-r", "--against", W64, "--against", W32, "tree")
        self.assertEqual(out.decode().splitlines(), self.tree_lines())
        self.assertEqual((status, err), (12, summary(47, 24, 3).encode()))

    def test_a_folder_without_libraries_is_named_as_a_listing_names_it(self):
        os.makedirs(path("no-libs"), exist_ok=True)
        status, out, err = run("-r", "--against", W64, "no-libs")
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(err.decode().splitlines(),
                         ["quenlark-dump: no-libs: no .lib or .a files", summary(0, 0, 0).strip()])

    def test_the_same_bytes_on_any_number_of_threads(self):
        for form in ([], ["--json"], ["--tsv"], EACH_IMPORT, ["--json"] + EACH_IMPORT,
                     ["--tsv"] + EACH_IMPORT):
            with self.subTest(" ".join(form) or "text"):
                args = form + ["--against", W64, "--against", W32, "tree"]
                one = run("-r", "-j", "1", *args)
                for jobs in ("2", "8"):
                    self.assertSameRun(run("-r", "-j", jobs, *args), one)

    def test_find_checks_only_the_imports_found(self):
        status, out, err = run("-r", "--find", "Missing", "--find", "Lost", "--against", W64,
                               "tree")
        self.assertEqual(out.decode().splitlines(), [
            self.tree_lines()[0], self.tree_lines()[3],
            "tree" + sep() + "b" + sep() + "x86.lib:no i386 DLL named widgets.dll given ("
            + dll(W64) + " is x86-64; 1 import)"])
        self.assertEqual((status, err), (12, summary(1, 1, 2).encode()))

    def test_find_answers_as_a_listing_does(self):
        # On i386 an import by ordinal is found by its symbol without the C
        # prefix; on x86-64 a symbol's "_" is its own.
        rows = [("i386 by ordinal", I386, W32, "Hidden @9 NONAME", "Hidden", 1),
                ("x86-64: _Hidden is not Hidden", X64, W64, "_Hidden @9 NONAME", "Hidden", 0)]
        for label, tool, folder, line, name, checked in rows:
            with self.subTest(label):
                lib = library("find/%s.lib" % tool[-1].replace(":", "-"), [line], tool=tool)
                status, out, err = run("--find", name, "--against", folder, lib)
                self.assertEqual((status, out, err), (0, b"", summary(checked, 0, 0).encode()))

    def test_imports_only_and_prefixes(self):
        first = "tree/a/first.lib"
        bare = run("--against", W64, first)
        self.assertEqual(run("--imports-only", "--against", W64, first), bare)
        status, out, _ = run("-H", "--against", W64, first)
        self.assertEqual(out, b"".join(first.encode() + b":" + line + b"\n"
                                       for line in bare[1].splitlines()))
        status, out, _ = run("--no-filename", "--against", W64, first, "tree/b/third.lib")
        self.assertEqual(out.decode().splitlines()[:2], bare[1].decode().splitlines())

    def test_a_gnu_format_library(self):
        definition = path("tree/gnu.def")
        with open(definition, "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\n  OpenWidget\n  Missing\n  widget_data DATA\n")
        subprocess.run(["x86_64-w64-mingw32-dlltool", "-d", definition, "-l", path("gnu.a")],
                       check=True)
        status, out, err = run("--against", W64, "gnu.a")
        self.assertEqual(out.decode().splitlines(), [
            "[code] [name] [1] Missing (widgets.dll): not exported by " + dll(W64)])
        self.assertEqual((status, err), (12, summary(3, 1, 0).encode()))


# C++ imports: none of the crafted DLLs exports one. With --demangle a line
# shows its import's name as llvm-undname-19 and llvm-cxxfilt-19 print it.
DRAW = "?Draw@Widget@@QEAAXH@Z"
DRAW_TEXT = "public: void __cdecl Widget::Draw(int)"
OPEN = "?Open@Widget@@QEAAXXZ"
OPEN_TEXT = "public: void __cdecl Widget::Open(void)"


class Demangle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = library("demangle/cxx.lib", [DRAW, "_ZN6Widget4DrawEi", "OpenWidget", "Missing",
                                               OPEN + " @3 NONAME"])
        # (the name each problem's line shows without and with --demangle, its message)
        cls.problems = [
            ("[code] [name] [0] %s (widgets.dll)", DRAW, DRAW_TEXT, "not exported by {x64}"),
            ("[code] [name] [0] %s (widgets.dll)", "_ZN6Widget4DrawEi", "Widget::Draw(int)",
             "not exported by {x64}"),
            ("[code] [name] [0] %s (widgets.dll)", "Missing", "Missing", "not exported by {x64}"),
            # By ordinal, in a gap of the table: the symbol is only the library's.
            ("[code] [ordinal] [3] %s (widgets.dll)", OPEN, OPEN_TEXT, "not exported by {x64}"),
        ]

    def lines(self, demangled):
        return [(line % (text if demangled else symbol)) + ": " + message.format(x64=dll(W64))
                for line, symbol, text, message in self.problems]

    def test_lines_show_the_import_demangled(self):
        for label, args, demangled in [("without", [], False), ("-C", ["-C"], True),
                                       ("--demangle", ["--demangle"], True)]:
            with self.subTest(label):
                status, out, err = run(*args, "--against", W64, self.lib)
                self.assertEqual(out.decode("latin-1").splitlines(), self.lines(demangled))
                self.assertEqual((status, err), (12, summary(5, 4, 0).encode()))

    def test_the_import_object_gains_the_field_and_nothing_else(self):
        _, plain, _ = run("--json", "--against", W64, self.lib)
        status, out, _ = run("--json", "-C", "--against", W64, self.lib)
        self.assertEqual(status, 12)
        plain = [json.loads(line) for line in plain.decode("utf-8").splitlines()]
        objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        self.assertEqual(len(objects), len(self.problems))
        for obj, before, (_, symbol, text, _) in zip(objects, plain, self.problems):
            with self.subTest(symbol):
                self.assertNotIn("demangled", before["import"])
                keys = list(obj["import"])
                self.assertEqual(keys[keys.index("import_name") + 1], "demangled")
                self.assertEqual(obj["import"].pop("demangled"), None if text == symbol else text)
                self.assertEqual(obj, before)

    def test_tsv_gains_the_column_only_with_the_option(self):
        _, plain, _ = run("--tsv", "--against", W64, self.lib)
        status, out, _ = run("--tsv", "-C", "--against", W64, self.lib)
        self.assertEqual(status, 12)
        plain_rows = [row.split("\t") for row in plain.decode("latin-1").splitlines()]
        rows = [row.split("\t") for row in out.decode("latin-1").splitlines()]
        self.assertNotIn("import_demangled", plain_rows[0])
        at = rows[0].index("import_demangled")
        self.assertEqual(rows[0][at - 1], "import_import_name")
        self.assertEqual([row[at] for row in rows[1:]],
                         [text if text != symbol else "" for _, symbol, text, _ in self.problems])
        self.assertEqual([row[:at] + row[at + 1:] for row in rows], plain_rows)

    def test_find_matches_the_demangled_name(self):
        definition = path("demangle/gnu.def")
        with open(definition, "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\n  OpenWidget\n  _ZN6Widget4DrawEi\n")
        subprocess.run(["x86_64-w64-mingw32-dlltool", "-d", definition, "-l",
                        path("demangle/gnu.a")], check=True)
        draw = "[code] [name] [%d] Widget::Draw(int) (widgets.dll): not exported by " + dll(W64)
        cases = [
            ("Microsoft-format", self.lib, [draw % 0], summary(1, 1, 0)),
            # The demangled name is in no member's bytes: every member is decoded.
            # (dlltool numbers the hints from 1 in the names' byte order.)
            ("GNU-format", "demangle/gnu.a", [draw % 2], summary(1, 1, 0)),
        ]
        for label, lib, lines, counts in cases:
            with self.subTest(label):
                status, out, err = run("-C", "--find", "Widget::Draw(int)", "--against", W64, lib)
                self.assertEqual(out.decode().splitlines(), lines)
                self.assertEqual((status, err), (12, counts.encode()))
                # Without the option the name is no import's.
                status, out, err = run("--find", "Widget::Draw(int)", "--against", W64, lib)
                self.assertEqual((status, out, err), (0, b"", summary(0, 0, 0).encode()))


def export_directory_at(data):
    """Where the export directory's bytes are in a PE file, by the format's rules."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], \
        struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    rva = struct.unpack_from("<I", data, optional + (112 if magic == 0x20B else 96))[0]
    for i in range(sections):
        header = optional + optional_size + 40 * i
        size, address, _, raw = struct.unpack_from("<IIII", data, header + 8)
        if address <= rva < address + size:
            return raw + rva - address
    raise AssertionError("no section holds the export directory")


class Failures(unittest.TestCase):
    def test_a_path_that_names_nothing(self):
        lib = library("fail/one.lib", ["OpenWidget"])
        status, out, err = run("--against", "nowhere", "--against", W64, lib)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode().splitlines()[0],
                         "quenlark-dump: nowhere: No such file or directory")
        self.assertEqual(err.decode().splitlines()[1:], [summary(1, 0, 0).strip()])

    def test_a_folder_without_r_gets_the_hint_a_listing_gives(self):
        os.makedirs(path("fail/folder"), exist_ok=True)
        status, out, err = run("--against", W64, "fail/folder")
        self.assertEqual((status, out), (1, b""))
        lines = err.decode().splitlines()
        # The system's own words for a folder come between (Wine's are not Linux's).
        self.assertTrue(lines[0].startswith("quenlark-dump: fail/folder: "), lines[0])
        self.assertTrue(lines[0].endswith("; add -r to read the libraries below it"), lines[0])
        self.assertEqual(lines[1:], [summary(0, 0, 0).strip()])

    def test_a_damaged_library_checks_what_came_before(self):
        lib = library("fail/cut.lib", ["OpenWidget", "Missing", "CloseWidget"])
        with open(path(lib), "rb") as f:
            data = f.read()
        with open(path("fail/cut-short.lib"), "wb") as f:
            f.write(data[:-30])
        status, out, err = run("--against", W64, "fail/cut-short.lib")
        self.assertEqual(status, 1)
        self.assertEqual(out.decode().splitlines(), [
            "[code] [name] [0] Missing (widgets.dll): not exported by " + dll(W64)])
        lines = err.decode().splitlines()
        self.assertRegex(lines[0], r"^quenlark-dump: fail/cut-short\.lib: member \d+ of the "
                         r"member table: .* \(Problem with parsing the lib file \(1[12]\)\)$")
        self.assertEqual(lines[1:], [summary(2, 1, 0).strip()])

    def test_a_member_cut_short_is_named_not_checked(self):
        # A Microsoft-format library cut inside its last member's DLL name: the
        # dialog lists that member from the bytes there, but its names are not
        # whole, so --against names it rather than look a cut name up.
        lib = library("fail/cut-names.lib", ["OpenWidget", "CloseWidget"])
        with open(path(lib), "rb") as f:
            data = f.read()
        assert data.endswith(b"CloseWidget\0widgets.dll\0"), data[-40:]
        with open(path("fail/cut-names-short.lib"), "wb") as f:
            f.write(data[:-4])
        members = listing("fail/cut-names-short.lib")
        cut = next(m for m in members.values() if m.get("symbol") == "CloseWidget")
        self.assertEqual(cut["reason"], "cut short by the end of the file")
        status, out, err = run("--against", W64, "fail/cut-names-short.lib")
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode().splitlines(), [
            "quenlark-dump: fail/cut-names-short.lib: member %d at byte %d: %s; not checked"
            % (cut["member"], cut["offset"], cut["reason"]),
            summary(1, 0, 0).strip()])

    def test_a_dll_that_is_no_pe_image(self):
        os.makedirs(path("fake"), exist_ok=True)
        with open(path("fake/widgets.dll"), "wb") as f:
            f.write(b"!<arch>\n" + b" " * 100)
        lib = library("fail/fake.lib", ["OpenWidget", "CloseWidget", "MakeGadget"])
        status, out, err = run("--against", "fake", "--against", W64, lib)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode().splitlines(), [
            "quenlark-dump: fail/fake.lib: 3 imports not checked: " + dll("fake") +
            ": not a PE image: no \"MZ\" signature at its start",
            summary(0, 0, 0).strip()])

    def test_a_dll_named_as_a_file_is_read_though_no_import_names_it(self):
        # The library imports widgets.dll alone: the DLL PATH is read all the
        # same, and one that is no DLL is said in the export reader's words.
        os.makedirs(path("named"), exist_ok=True)
        with open(path(W64 + "/widgets.dll"), "rb") as f:
            sound = f.read()
        # Where the section table of the sound DLL starts and ends, by the
        # format's rules: after the "PE\0\0" signature, the file header and
        # the optional header; 40 bytes a section.
        pe = struct.unpack_from("<I", sound, 0x3C)[0]
        sections, optional_size = struct.unpack_from("<H", sound, pe + 6)[0], \
            struct.unpack_from("<H", sound, pe + 20)[0]
        table = pe + 24 + optional_size
        for name, data in [("fake.dll", b"!<arch>\n" + b" " * 100), ("dos.dll", b"MZ"),
                           ("cut.dll", sound[:table + 40])]:
            with open(path("named/" + name), "wb") as f:
                f.write(data)
        os.makedirs(path("named/folder.dll"), exist_ok=True)
        shutil.copyfile(path(W64 + "/gadgets.dll"), path("named/folder.dll/gadgets.dll"))
        lib = library("named/widgets.lib", ["OpenWidget"])
        no_dll = "no DLL named widgets.dll given (1 import)"
        rows = [
            ("no PE file", ["named/fake.dll"], 1, [no_dll],
             ['quenlark-dump: named/fake.dll: not a PE image: no "MZ" signature at its start',
              summary(0, 0, 1)]),
            ("cut short inside its DOS header", ["named/dos.dll"], 1, [no_dll],
             ["quenlark-dump: named/dos.dll: not a PE image: its DOS header is cut short "
              "(2 bytes of 64)", summary(0, 0, 1)]),
            ("cut short inside its section table", ["named/cut.dll"], 1, [no_dll],
             ["quenlark-dump: named/cut.dll: the section table: its %d headers are cut short "
              "by the end of the file (at byte %d)" % (sections, table), summary(0, 0, 1)]),
            ("beside the DLL the import needs", ["named/fake.dll", W64], 1, [],
             ['quenlark-dump: named/fake.dll: not a PE image: no "MZ" signature at its start',
              summary(1, 0, 0)]),
            # A folder is a folder of DLLs, whatever its name: its files wait
            # for an import to name them.
            ("a folder named as a DLL", ["named/folder.dll"], 4, [no_dll], [summary(0, 0, 1)]),
        ]
        for label, dlls, expected, lines, messages in rows:
            with self.subTest(label):
                args = [word for p in dlls for word in ("--against", p)]
                status, out, err = run(*args, lib)
                self.assertEqual(out.decode().splitlines(), lines)
                self.assertEqual(err.decode().splitlines(), [m.strip() for m in messages])
                self.assertEqual(status, expected)

    def test_a_dll_named_as_a_file_that_its_import_needs(self):
        # Said when it is read, and again for the imports it leaves unchecked.
        os.makedirs(path("named/as"), exist_ok=True)
        with open(path("named/as/widgets.dll"), "wb") as f:
            f.write(b"!<arch>\n" + b" " * 100)
        lib = library("named/needs.lib", ["OpenWidget", "CloseWidget"])
        status, out, err = run("--against", "named/as/widgets.dll", lib)
        self.assertEqual((status, out), (1, b""))
        reason = 'not a PE image: no "MZ" signature at its start'
        self.assertEqual(err.decode().splitlines(), [
            "quenlark-dump: named/as/widgets.dll: " + reason,
            "quenlark-dump: named/needs.lib: 2 imports not checked: named/as/widgets.dll: "
            + reason, summary(0, 0, 0).strip()])

    def test_a_hostile_dll_costs_no_memory(self):
        # widgets.dll claiming 2^31 names: refused from its section's size, before
        # a table is read, within 256 MiB of address space (natively, unsanitized).
        with open(path(W64 + "/widgets.dll"), "rb") as f:
            data = bytearray(f.read())
        directory = export_directory_at(data)
        struct.pack_into("<I", data, directory + 24, 0x80000000)
        os.makedirs(path("hostile"), exist_ok=True)
        with open(path("hostile/widgets.dll"), "wb") as f:
            f.write(data)
        lib = library("fail/hostile.lib", ["OpenWidget"])
        # The sanitizers reserve terabytes of shadow address space: no cap there.
        status, out, err = run("--against", "hostile", lib,
                               limit_memory=not ARGS.emulator and not ARGS.sanitized)
        self.assertEqual((status, out), (1, b""))
        self.assertRegex(err.decode().splitlines()[0], r"^quenlark-dump: fail/hostile\.lib: 1 "
                         r"import not checked: hostile.widgets\.dll: the name pointer table: its "
                         r"2147483648 entries of 4 bytes run past the \d+ bytes of section "
                         r"\.edata that follow its start \(at byte %d\)$" % (directory + 24))

    def test_usage_errors(self):
        lib = library("fail/usage.lib", ["OpenWidget"])
        for label, args in [("with --diff", ["--against", W64, "--diff", lib, lib]),
                            ("with --def", ["--against", W64, "--def", "out", lib]),
                            ("no PATH to check", ["--against", W64]),
                            ("no DLL PATH", [lib, "--against"])]:
            with self.subTest(label):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.endswith(dump_options.USAGE_END), err)


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--dlltool", required=True)
    options.add_argument("--lib", required=True)
    options.add_argument("--dlls", required=True, help="the folder make_dlls.py wrote")
    options.add_argument("--sanitized", action="store_true",
                         help="the program is built with the sanitizers (no address space cap)")
    ARGS, rest = dump_options.parse(options)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    for machine in (W64, W32):
        shutil.copytree(os.path.join(ARGS.dlls, "crafted", machine), path(machine))
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
