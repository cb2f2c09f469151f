#!/usr/bin/env python3
"""quenlark-dump --diff: every kind of change, with its line, marker, reason and
exit status; trees; JSON and TSV; threads; damaged and unreadable sides.

    diff_test.py --dump PROGRAM [--emulator A|B|...] --dlltool LLVM-DLLTOOL --lib LLVM-LIB
                 --workdir DIR

The change kinds are libraries that llvm-dlltool and llvm-lib write from .def
texts, and the expected lines are spelled out. The other tests write their
libraries with libwriter.py. With --emulator (the Windows build under Wine),
paths in the output use the Windows separator.
"""

import base64
import json
import os
import resource
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)

ARGS = None
# GNU binutils' tools for mingw-w64, which write the long import form.
GNU_DLLTOOL = "x86_64-w64-mingw32-dlltool"
GNU_AR = "x86_64-w64-mingw32-ar"
X64 = ["dlltool", "-m", "i386:x86-64"]
ARM64 = ["dlltool", "-m", "arm64"]
I386 = ["dlltool", "-m", "i386"]
I386_K = ["dlltool", "-m", "i386", "-k"]
MARKERS = {"-": ("removed", True), "+": ("added", False), "~": ("changed", False),
           "!": ("changed", True)}


def exports(*lines, dll="a.dll", tool=X64):
    """One piece of a library: a .def text and the tool that writes it."""
    return (tool, "LIBRARY %s\nEXPORTS\n%s\n" % (dll, "\n".join("  " + x for x in lines)))


# Each row: the old and the new library (pieces, joined by llvm-lib when there
# are several), the lines --diff prints, the reason of each, and the status.
CASES = [
    dict(label="nothing changed, members in another order",
         old=[exports("Foo", "Bar @5", "Baz @7 NONAME")],
         new=[exports("Baz @7 NONAME", "Foo", "Bar @5")],
         lines=[], reasons=[], status=0),
    dict(label="an import removed",
         old=[exports("Foo", "Gone")], new=[exports("Foo")],
         lines=["- [code] [name] [0] Gone (a.dll)"], reasons=["removed"], status=12),
    dict(label="an import added",
         old=[exports("Foo")], new=[exports("Foo", "Fresh")],
         lines=["+ [code] [name] [0] Fresh (a.dll)"], reasons=["added"], status=4),
    dict(label="an ordinal added to an import by name: a hint",
         old=[exports("Foo")], new=[exports("Foo @7")],
         lines=["~ [code] [name] [0] Foo (a.dll) => [code] [name] [7] Foo (a.dll)"],
         reasons=["hint changed"], status=4),
    dict(label="the ordinal of an import by name changed: a hint",
         old=[exports("Foo @3")], new=[exports("Foo @9")],
         lines=["~ [code] [name] [3] Foo (a.dll) => [code] [name] [9] Foo (a.dll)"],
         reasons=["hint changed"], status=4),
    dict(label="the DLL spelled in another case",
         old=[exports("Foo", "Bar")], new=[exports("Foo", "Bar", dll="A.DLL")],
         lines=["~ [code] [name] [0] Bar (a.dll) => [code] [name] [0] Bar (A.DLL)",
                "~ [code] [name] [0] Foo (a.dll) => [code] [name] [0] Foo (A.DLL)"],
         reasons=["DLL case changed", "DLL case changed"], status=4),
    dict(label="code now data",
         old=[exports("Foo")], new=[exports("Foo DATA")],
         lines=["! [code] [name] [0] Foo (a.dll) => [data] [name] [0] Foo (a.dll)"],
         reasons=["type changed"], status=12),
    dict(label="data now a constant",
         old=[exports("Val DATA")], new=[exports("Val CONSTANT")],
         lines=["! [data] [name] [0] Val (a.dll) => [const] [name] [0] Val (a.dll)"],
         reasons=["type changed"], status=12),
    dict(label="an ordinal that names another symbol",
         old=[exports("Old @5 NONAME")], new=[exports("New @5 NONAME")],
         lines=["! [code] [ordinal] [5] Old (a.dll) => [code] [ordinal] [5] New (a.dll)"],
         reasons=["ordinal names another symbol"], status=12),
    dict(label="an ordinal gone",
         old=[exports("A @5 NONAME", "B @6 NONAME")], new=[exports("B @6 NONAME")],
         lines=["- [code] [ordinal] [5] A (a.dll)"], reasons=["removed"], status=12),
    dict(label="a symbol at another ordinal",
         old=[exports("A @5 NONAME")], new=[exports("A @6 NONAME")],
         lines=["! [code] [ordinal] [5] A (a.dll) => [code] [ordinal] [6] A (a.dll)"],
         reasons=["ordinal changed"], status=12),
    dict(label="an import by name now by ordinal only",
         old=[exports("A @5")], new=[exports("A @5 NONAME")],
         lines=["! [code] [name] [5] A (a.dll) => [code] [ordinal] [5] A (a.dll)"],
         reasons=["now imported by ordinal"], status=12),
    dict(label="an import by ordinal now by name",
         old=[exports("A @5 NONAME")], new=[exports("A @5")],
         lines=["! [code] [ordinal] [5] A (a.dll) => [code] [name] [5] A (a.dll)"],
         reasons=["now imported by name"], status=12),
    dict(label="a symbol that now comes from another DLL",
         old=[exports("Foo")], new=[exports("Foo", dll="b.dll")],
         lines=["! [code] [name] [0] Foo (a.dll) => [code] [name] [0] Foo (b.dll)"],
         reasons=["moved to another DLL"], status=12),
    dict(label="another DLL and another type",
         old=[exports("Foo")], new=[exports("Foo DATA", dll="b.dll")],
         lines=["! [code] [name] [0] Foo (a.dll) => [data] [name] [0] Foo (b.dll)"],
         reasons=["moved to another DLL, type changed"], status=12),
    dict(label="a name type that undecorates differently: another import name",
         old=[exports("Foo@4", tool=I386_K)], new=[exports("Foo@4", tool=I386)],
         lines=["! [code] [undecorate] [0] _Foo@4 (a.dll) => [code] [noprefix] [0] _Foo@4 (a.dll)"],
         reasons=["import name changed"], status=12),
    dict(label="another export-as name",
         old=[exports("Shown EXPORTAS Exported")], new=[exports("Shown EXPORTAS Other")],
         lines=["! [code] [???] [0] Shown (a.dll) => [code] [???] [0] Shown (a.dll)"],
         reasons=["import name changed"], status=12),
    dict(label="the same import name from another symbol",
         old=[exports("Foo@4", tool=I386_K)], new=[exports("Foo", tool=I386)],
         lines=["! [code] [undecorate] [0] _Foo@4 (a.dll) => [code] [noprefix] [0] _Foo (a.dll)"],
         reasons=["symbol changed, name type changed"], status=12),
    # Neither tool writes one symbol under two name types with one import name.
    dict(label="the same symbol and import name by another name type (written here)",
         old=Library([Import("Foo", dll="a.dll", name_type=1)]),
         new=Library([Import("Foo", dll="a.dll", name_type=2)]),
         lines=["~ [code] [name] [0] Foo (a.dll) => [code] [noprefix] [0] Foo (a.dll)"],
         reasons=["name type changed"], status=4),
    dict(label="an import duplicated",
         old=[exports("Foo", "Bar")], new=[exports("Foo", "Bar", "Foo")],
         lines=["~ [code] [name] [0] Foo (a.dll) => [code] [name] [0] Foo (a.dll)"],
         reasons=["duplicated"], status=4),
    dict(label="an import no longer duplicated",
         old=[exports("Foo", "Foo", "Foo")], new=[exports("Foo")],
         lines=["~ [code] [name] [0] Foo (a.dll) => [code] [name] [0] Foo (a.dll)"],
         reasons=["no longer duplicated"], status=4),
    dict(label="duplicates removed: one line",
         old=[exports("Foo", "Gone", "Gone")], new=[exports("Foo")],
         lines=["- [code] [name] [0] Gone (a.dll)"], reasons=["removed"], status=12),
    dict(label="object members only",
         old=[exports("Foo")], new=[exports("Foo"), exports(dll="empty.dll")],
         lines=["~ object members: 3 => 6"], reasons=["object members 3 => 6"], status=4),
    dict(label="a library joined twice: objects and every import",
         old=[exports("Foo", "Bar @4 NONAME")],
         new=[exports("Foo", "Bar @4 NONAME"), exports("Foo", "Bar @4 NONAME")],
         lines=["~ object members: 3 => 6",
                "~ [code] [ordinal] [4] Bar (a.dll) => [code] [ordinal] [4] Bar (a.dll)",
                "~ [code] [name] [0] Foo (a.dll) => [code] [name] [0] Foo (a.dll)"],
         reasons=["object members 3 => 6", "duplicated", "duplicated"], status=4),
    # The pair holds imports of two machines: each line names its machine.
    dict(label="another machine: another import",
         old=[exports("Foo")], new=[exports("Foo", tool=ARM64)],
         lines=["- [x86-64] [code] [name] [0] Foo (a.dll)", "+ [arm64] [code] [name] [0] Foo (a.dll)"],
         reasons=["removed", "added"], status=12),
    # a.dll before B.dll (in any case, not byte-wise); ordinals in number order
    # before names; names byte-wise. (x86-64, 0x8664, before arm64, 0xaa64: above.)
    dict(label="the order: DLL in any case, ordinal, name",
         old=[exports("Kept", dll="keep.dll"), exports("zeta", "Zeta", "alpha @9 NONAME",
                                                       "beta @2 NONAME", dll="B.dll"),
              exports("mid", dll="a.dll")],
         new=[exports("Kept", dll="keep.dll")],
         lines=["~ object members: 9 => 3",
                "- [code] [name] [0] mid (a.dll)",
                "- [code] [ordinal] [2] beta (B.dll)",
                "- [code] [ordinal] [9] alpha (B.dll)",
                "- [code] [name] [0] Zeta (B.dll)",
                "- [code] [name] [0] zeta (B.dll)"],
         reasons=["object members 9 => 3"] + ["removed"] * 5, status=12),
]


def run(*args, stdin=None):
    """(status, stdout, stderr) of quenlark-dump with `args`, run in the work folder."""
    done = subprocess.run(ARGS.emulator + [ARGS.dump] + list(args), cwd=ARGS.workdir,
                          stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    err = done.stderr
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        err = err.replace(b"\r\n", b"\n")
    return done.returncode, done.stdout, err


def path(name):
    return os.path.join(ARGS.workdir, name)


def put(name, data):
    os.makedirs(os.path.dirname(path(name)) or ".", exist_ok=True)
    with open(path(name), "wb") as f:
        f.write(data)
    return name


def put_below(parts, data):
    """Writes the file at the path of `parts` below the work folder, one folder at
    a time, so that the path may be longer than the system opens whole."""
    at = os.open(ARGS.workdir, os.O_RDONLY)
    try:
        for name in parts[:-1]:
            try:
                os.mkdir(name, dir_fd=at)
            except FileExistsError:
                pass
            below = os.open(name, os.O_RDONLY, dir_fd=at)
            os.close(at)
            at = below
        out = os.open(parts[-1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=at)
        try:
            os.write(out, data)
        finally:
            os.close(out)
    finally:
        os.close(at)


def sep():
    return "\\" if ARGS.emulator else "/"


def build(pieces, name):
    """Writes the library of `pieces` at `name` (below the work folder); `pieces`
    may be a libwriter Library instead."""
    if isinstance(pieces, Library):
        return put(name, pieces.bytes())
    folder = path(name + ".pieces")
    os.makedirs(folder, exist_ok=True)
    libs = []
    for number, (tool, text) in enumerate(pieces):
        definition = os.path.join(folder, "%d.def" % number)
        lib = os.path.join(folder, "%d.lib" % number)
        with open(definition, "w", encoding="latin-1") as f:
            f.write(text)
        command = [ARGS.dlltool] + tool[1:] + ["-d", definition, "-l", lib]
        subprocess.run(command, check=True)
        libs.append(lib)
    if len(libs) == 1:
        shutil.copyfile(libs[0], path(name))
    else:
        subprocess.run([ARGS.lib, "/out:" + path(name)] + libs, check=True)
    return name


def summary(lines):
    """The count line for the expected lines, by their markers."""
    markers = [line.split(":", 1)[1][0] if ":" in line.split(" ")[0] else line[0]
               for line in lines]
    changed = markers.count("~") + markers.count("!")
    return "%d removed, %d added, %d changed (%d incompatible)" % (
        markers.count("-"), markers.count("+"), changed, markers.count("!"))


def many(count, tag, dll=None):
    """Imports whose names tell them apart; with hints, several types and name types."""
    return [Import("%s_%05d" % (tag, i), dll=dll or tag + ".dll", hint=i & 0xffff, type=i % 3,
                   name_type=1 + i % 3) for i in range(count)]


class ChangeKinds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(path("kinds"), ignore_errors=True)
        for number, case in enumerate(CASES):
            build(case["old"], "kinds/%02d-old.lib" % number)
            build(case["new"], "kinds/%02d-new.lib" % number)

    def test_lines_and_status(self):
        for number, case in enumerate(CASES):
            with self.subTest(case["label"]):
                status, out, err = run("--diff", "kinds/%02d-old.lib" % number,
                                       "kinds/%02d-new.lib" % number)
                self.assertEqual(out.decode("latin-1").splitlines(), case["lines"])
                self.assertEqual(status, case["status"], err)
                self.assertEqual(err.decode("latin-1"), summary(case["lines"]) + "\n")

    def test_with_filename_names_the_new_library(self):
        number = next(i for i, c in enumerate(CASES) if c["label"].startswith("the order"))
        old, new = "kinds/%02d-old.lib" % number, "kinds/%02d-new.lib" % number
        want = [new + ":" + line for line in CASES[number]["lines"]]
        for option in ("-H", "--with-filename"):
            with self.subTest(option):
                status, out, _ = run("--diff", option, old, new)
                self.assertEqual((status, out.decode().splitlines()), (12, want))

    def test_json_objects_are_the_members_as_listed(self):
        listed = dump_options.listings(run, ["kinds/%02d-%s.lib" % (number, side)
                                             for number in range(len(CASES))
                                             for side in ("old", "new")])
        for number, case in enumerate(CASES):
            with self.subTest(case["label"]):
                old, new = "kinds/%02d-old.lib" % number, "kinds/%02d-new.lib" % number
                status, out, err = run("--diff", "--json", old, new)
                self.assertEqual(status, case["status"], err)
                objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
                self.assertEqual(len(objects), len(case["lines"]))
                members = {"old": listed[old], "new": listed[new]}
                for obj, line, reason in zip(objects, case["lines"], case["reasons"]):
                    self.assertEqual(list(obj),
                                     ["file", "change", "incompatible", "reason", "old", "new"])
                    self.assertEqual(obj["file"], new)
                    change, incompatible = MARKERS[line[0]]
                    self.assertEqual((obj["change"], obj["incompatible"], obj["reason"]),
                                     (change, incompatible, reason))
                    shown = []
                    for side in ("old", "new"):
                        if obj[side] is not None:
                            self.assertEqual(obj[side], members[side][obj[side]["member"]])
                            self.assertEqual(obj[side]["file"], {"old": old, "new": new}[side])
                            shown.append(obj[side]["line"])
                    if not line.startswith("~ object members"):
                        machine = "[%s] " % (obj["old"] or obj["new"])["machine"]
                        text = line[2:]
                        text = text[len(machine):] if text.startswith(machine) else text
                        self.assertEqual(text, " => ".join(shown))
                    else:
                        self.assertEqual((obj["old"], obj["new"]), (None, None))

    def test_tsv_rows(self):
        number = next(i for i, c in enumerate(CASES) if c["label"].startswith("the order"))
        old, new = "kinds/%02d-old.lib" % number, "kinds/%02d-new.lib" % number
        status, out, _ = run("--diff", "--tsv", old, new)
        self.assertEqual(status, 12)
        rows = [row.split("\t") for row in out.decode("latin-1").split("\n")]
        self.assertEqual(rows[-1], [""])
        fields = ["file", "member", "offset", "kind", "format", "machine", "type", "name_type",
                  "ordinal", "hint", "symbol", "import_name", "dll", "line", "error", "reason",
                  "parse_error"]
        self.assertEqual(rows[0], ["file", "change", "incompatible", "reason"]
                         + ["old_" + f for f in fields] + ["new_" + f for f in fields])
        _, out, _ = run("--diff", "--json", old, new)
        objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        self.assertEqual(len(rows), len(objects) + 2)
        for row, obj in zip(rows[1:-1], objects):
            cells = dict(zip(rows[0], row))
            self.assertEqual(len(row), len(rows[0]))
            self.assertEqual((cells["file"], cells["change"], cells["incompatible"],
                              cells["reason"]),
                             (new, obj["change"], str(obj["incompatible"]).lower(), obj["reason"]))
            for field in fields:
                value = obj["old"].get(field) if obj["old"] else None
                self.assertEqual(cells["old_" + field], "" if value is None else str(value))

    def test_standard_input_as_either_side(self):
        number = next(i for i, c in enumerate(CASES) if c["label"].startswith("the order"))
        old, new = "kinds/%02d-old.lib" % number, "kinds/%02d-new.lib" % number
        want = "\n".join(CASES[number]["lines"]) + "\n"
        with open(path(old), "rb") as f:
            self.assertEqual(run("--diff", "-", new, stdin=f)[:2], (12, want.encode()))
        with open(path(new), "rb") as f:
            self.assertEqual(run("--diff", old, "-", stdin=f)[:2], (12, want.encode()))


class LargeLibraries(unittest.TestCase):
    """Libraries of over 1 MiB are compared through fingerprints and read twice;
    the same libraries from standard input are kept whole. Both must print the
    changes planted here and nothing else."""

    def test_planted_changes(self):
        base = many(12000, "big")
        old = list(base)
        new = list(base)
        old[10] = Import("dup_single", dll="big.dll", hint=1)       # duplicated in new
        new[10] = Import("dup_single", dll="big.dll", hint=1)
        new.append(Import("dup_single", dll="big.dll", hint=1))
        old[20] = Import("dup_many", dll="big.dll", hint=2)          # two, then one
        old.append(Import("dup_many", dll="big.dll", hint=2))
        new[20] = Import("dup_many", dll="big.dll", hint=2)
        hinted = Import(base[40].symbol, dll="big.dll", hint=0x4444, type=base[40].type,
                        name_type=base[40].name_type)                # a hint
        typed = Import(base[50].symbol, dll="big.dll", hint=base[50].hint,
                       type=(base[50].type + 1) % 3, name_type=base[50].name_type)  # a type
        new[40], new[50] = hinted, typed
        del new[30]                                                  # removed
        new.append(Import("fresh", dll="big.dll"))                   # added
        old.append(Import("ord_a", dll="big.dll", hint=77, name_type=0))
        new.append(Import("ord_b", dll="big.dll", hint=77, name_type=0))  # the ordinal's symbol
        old.append(Import("moving", dll="big.dll"))
        new.append(Import("moving", dll="other.dll"))                # another DLL
        put("large/old.lib", Library(old).bytes())
        put("large/new.lib", Library(new).bytes())
        self.assertGreater(os.path.getsize(path("large/old.lib")), 1 << 20)

        def line(imp):
            return imp.line().decode("latin-1")
        # Imports by ordinal first, then by import name: big_00030 < ... < moving.
        want = [
            "! " + line(old[-2]) + " => " + line(new[-2]),
            "- " + line(base[30]),
            "~ " + line(base[40]) + " => " + line(hinted),
            "! " + line(base[50]) + " => " + line(typed),
            "~ " + line(old[20]) + " => " + line(new[20]),
            "~ " + line(old[10]) + " => " + line(new[10]),
            "+ " + line(Import("fresh", dll="big.dll")),
            "! " + line(old[-1]) + " => " + line(new[-1]),
        ]
        status, out, err = run("--diff", "large/old.lib", "large/new.lib")
        self.assertEqual(out.decode("latin-1").splitlines(), want)
        self.assertEqual((status, err.decode()), (12, summary(want) + "\n"))
        with open(path("large/old.lib"), "rb") as f:
            self.assertEqual(run("--diff", "-", "large/new.lib", stdin=f), (status, out, err))
        status, whole_json, _ = run("--diff", "--json", "large/old.lib", "large/new.lib")
        with open(path("large/old.lib"), "rb") as f:
            _, piped_json, _ = run("--diff", "--json", "-", "large/new.lib", stdin=f)
        self.assertEqual(whole_json, piped_json.replace(b'"file":"(standard input)"', b'"file":"large/old.lib"'))

    def test_one_member_named_by_every_entry(self):
        # 300,000 entries of the member table, all the same member: one import,
        # duplicated, whichever way it is read.
        many_times = Library([Import("Same"), Import("Other")], order=[0] * 300000 + [1])
        put("large/repeated.lib", many_times.bytes())
        put("large/single.lib", Library([Import("Same"), Import("Other")]).bytes())
        self.assertGreater(os.path.getsize(path("large/repeated.lib")), 1 << 20)
        line = "~ [code] [name] [0] Same (widgets.dll) => [code] [name] [0] Same (widgets.dll)"
        status, out, err = run("--diff", "--json", "large/single.lib", "large/repeated.lib")
        self.assertEqual(status, 4)
        obj = json.loads(out)
        self.assertEqual((obj["reason"], obj["old"]["member"], obj["new"]["member"]),
                         ("duplicated", 0, 299999))
        for args, stdin in [(["large/single.lib", "large/repeated.lib"], None),
                            (["large/repeated.lib", "large/single.lib"], None),
                            (["-", "large/single.lib"], "large/repeated.lib")]:
            with self.subTest(args):
                with open(path(stdin or "large/single.lib"), "rb") as f:
                    status, out, err = run("--diff", *args, stdin=f)
                self.assertEqual((status, out.decode()), (4, line + "\n"))
                self.assertEqual(err.decode(), "0 removed, 0 added, 1 changed (0 incompatible)\n")

    def test_a_damaged_large_library(self):
        lib = Library(many(12000, "cut"))
        put("large/cut.lib", lib.bytes()[:lib.offsets()[9000] + 30])
        put("large/whole.lib", lib.bytes())
        for args in (["large/whole.lib", "large/cut.lib"], ["large/cut.lib", "large/whole.lib"]):
            with self.subTest(args[1]):
                status, out, err = run("--diff", *args)
                self.assertEqual((status, out), (1, b""))
                self.assertEqual(err.decode(), (
                    "quenlark-dump: large/cut.lib: member 9000 of the member table: its header "
                    "is cut short (Problem with parsing the lib file (11)); not compared\n"))


class Trees(unittest.TestCase):
    def make(self):
        shutil.rmtree(path("trees"), ignore_errors=True)
        same = Library([Import("Same")]).bytes()
        files = {
            "old/same.lib": same, "new/same.lib": same,
            "old/changed.lib": Library([Import("Foo", hint=1)]).bytes(),
            "new/changed.lib": Library([Import("Foo", hint=2)]).bytes(),
            "old/gone.lib": same,
            "new/new.lib": same,
            "old/Case.lib": Library([Import("Kept", dll="case.dll")]).bytes(),
            "new/case.LIB": Library([Import("Kept", dll="case.dll"),
                                     Import("Added", dll="case.dll")]).bytes(),
            "old/sub/Deep.lib": Library([Import("Deep"), Import("Stays")]).bytes(),
            "new/SUB/deep.lib": Library([Import("Stays")]).bytes(),
            "old/twin.lib": same, "new/twin.lib": same, "new/TWIN.lib": same,
        }
        for name, data in files.items():
            put("trees/" + name, data)

    def expected(self):
        s = sep()
        return [
            "case.LIB:+ [code] [name] [0] Added (case.dll)",
            "changed.lib:~ [code] [name] [1] Foo (widgets.dll) => [code] [name] [2] Foo (widgets.dll)",
            "gone.lib:- library removed",
            "new.lib:+ library added",
            "SUB%sdeep.lib:- [code] [name] [0] Deep (widgets.dll)" % s,
            "TWIN.lib:+ library added",
        ]

    def test_pairs_by_path_in_any_case(self):
        self.make()
        status, out, err = run("--diff", "-r", "trees/old", "trees/new")
        self.assertEqual(out.decode().splitlines(), self.expected())
        self.assertEqual(status, 12)
        s = sep()
        notes = err.decode().splitlines()
        self.assertEqual(notes[-1], summary(self.expected()))
        self.assertEqual(sorted(notes[:-1]), sorted([
            "quenlark-dump: trees/old%sCase.lib and trees/new%scase.LIB: the paths differ only "
            "in case; compared with each other" % (s, s),
            "quenlark-dump: trees/old%ssub%sDeep.lib and trees/new%sSUB%sdeep.lib: the paths "
            "differ only in case; compared with each other" % (s, s, s, s),
            "quenlark-dump: trees/old%stwin.lib, trees/new%sTWIN.lib and trees/new%stwin.lib: "
            "the paths differ only in case; each compared with the library of its exact path"
            % (s, s, s)]))

    def test_json_names_the_file(self):
        self.make()
        status, out, _ = run("--diff", "-r", "--json", "trees/old", "trees/new")
        self.assertEqual(status, 12)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual([(o["file"], o["change"], o["reason"]) for o in objects], [
            ("case.LIB", "added", "added"), ("changed.lib", "changed", "hint changed"),
            ("gone.lib", "removed", "library removed"), ("new.lib", "added", "library added"),
            ("SUB%sdeep.lib" % sep(), "removed", "removed"), ("TWIN.lib", "added", "library added")])
        self.assertEqual([list(o)[0] for o in objects], ["file"] * 6)
        self.assertEqual(objects[2]["old"], None)
        self.assertEqual(objects[4]["old"]["file"], "trees/old%ssub%sDeep.lib" % (sep(), sep()))

    def test_the_same_for_every_number_of_threads(self):
        shutil.rmtree(path("jobs"), ignore_errors=True)
        for i in range(40):
            count = [3000, 5, 0, 700, 12000][i % 5]
            base = many(count, "j%02d" % i)
            changed = list(base)
            if count:
                changed[count // 2] = Import("moved_%02d" % i)
                changed.append(Import("extra_%02d" % i))
            sub = "deep/" if i % 3 else ""
            if i != 7:
                put("jobs/old/%slib%02d.lib" % (sub, i), Library(base).bytes())
            if i != 9:
                data = Library(changed).bytes()
                put("jobs/new/%slib%02d.lib" % (sub, i), data[:len(data) // 2] if i == 13 else data)
        results = {}
        for form in ([], ["--json"], ["--tsv"]):
            for jobs in ["1", "2", "8"]:
                results[(tuple(form), jobs)] = run("--diff", "-r", "-j", jobs, *form,
                                                   "jobs/old", "jobs/new")
        first = results[((), "1")]
        self.assertEqual(first[0], 1)  # lib13 is cut short
        self.assertIn(b"lib07.lib:+ library added\n", first[1])
        self.assertIn(b"lib09.lib:- library removed\n", first[1])
        self.assertNotIn(b"lib13.lib", first[1])
        self.assertIn(b"lib13.lib: ", first[2])
        for (form, jobs), result in results.items():
            with self.subTest(form=form, jobs=jobs):
                self.assertEqual(result, results[(form, "1")])

    def test_a_damaged_library_in_a_tree(self):
        shutil.rmtree(path("damaged"), ignore_errors=True)
        lib = Library([Import("A"), Import("B"), Import("C")])
        put("damaged/old/a.lib", lib.bytes())
        put("damaged/new/a.lib", lib.bytes()[:lib.offsets()[1] + 30])
        put("damaged/old/b.lib", lib.bytes())
        put("damaged/new/b.lib", Library([Import("A"), Import("B")]).bytes())
        status, out, err = run("--diff", "-r", "damaged/old", "damaged/new")
        self.assertEqual(status, 1)
        self.assertEqual(out.decode(), "b.lib:- [code] [name] [0] C (widgets.dll)\n")
        self.assertEqual(err.decode(), (
            "quenlark-dump: damaged/new%sa.lib: member 1 of the member table: its header is "
            "cut short (Problem with parsing the lib file (11)); not compared\n"
            "1 removed, 0 added, 0 changed (0 incompatible)\n") % sep())

    def test_a_folder_the_other_side_cannot_list(self):
        # What lies below it may be there: neither removed nor added. A library
        # whose name only begins with the folder's is not below it. The new
        # side's folder cannot be opened, its path being longer than PATH_MAX
        # (4096 bytes), though its parent's is not, nor any path of the old side.
        if ARGS.emulator:
            self.skipTest("Windows limits the length of a path otherwise")
        shutil.rmtree(path("unlisted"), ignore_errors=True)
        deep = ["p" * 250] * 15
        folder = "q" * 200
        new = "n" * 200
        lib = Library([Import("A")]).bytes()
        put_below(["unlisted", "old"] + deep + [folder, "inner.lib"], lib)
        put_below(["unlisted", "old"] + deep + [folder + "z.lib"], lib)
        put_below(["unlisted", new] + deep + [folder, "inner.lib"], lib)
        status, out, err = run("--diff", "-r", "unlisted/old", "unlisted/" + new)
        below = "/".join(deep)
        self.assertEqual((status, out.decode()),
                         (1, "%s/%sz.lib:- library removed\n" % (below, folder)))
        self.assertEqual(err.decode(), "quenlark-dump: unlisted/%s/%s/%s: File name too long\n"
                                       "1 removed, 0 added, 0 changed (0 incompatible)\n"
                         % (new, below, folder))
        shutil.rmtree(path("unlisted"))


class Failures(unittest.TestCase):
    def test_a_damaged_or_missing_side(self):
        lib = Library([Import("A"), Import("B")])
        put("fail/good.lib", lib.bytes())
        put("fail/cut.lib", lib.bytes()[:lib.offsets()[1] + 30])
        put("fail/junk.lib", b"This is no library at all.\n")
        parse = "Problem with parsing the lib file"
        rows = [
            ("new cut short", ["fail/good.lib", "fail/cut.lib"],
             ["quenlark-dump: fail/cut.lib: member 1 of the member table: its header is cut "
              "short (%s (11)); not compared" % parse]),
            ("old no library", ["fail/junk.lib", "fail/good.lib"],
             ['quenlark-dump: fail/junk.lib: not an archive (no "!<arch>" signature) '
              "(%s (2)); not compared" % parse]),
            ("both", ["fail/junk.lib", "fail/cut.lib"],
             ['quenlark-dump: fail/junk.lib: not an archive (no "!<arch>" signature) '
              "(%s (2)); not compared" % parse,
              "quenlark-dump: fail/cut.lib: member 1 of the member table: its header is cut "
              "short (%s (11)); not compared" % parse]),
            ("old missing", ["fail/missing.lib", "fail/good.lib"],
             ["quenlark-dump: fail/missing.lib: No such file or directory; not compared"]),
        ]
        for label, args, messages in rows:
            with self.subTest(label):
                status, out, err = run("--diff", *args)
                self.assertEqual((status, out), (1, b""))
                # Nothing was compared: no count line.
                self.assertEqual(err.decode().splitlines(), messages)

    def test_a_side_not_read_in_json_and_tsv(self):
        # A side that cannot be read gives one "error" change whose side is the
        # listing's error object for that file, field for field; the other side
        # is null. A side read whole but not compared (cut short at the end of
        # the file) is no error of the listing's: nothing is written for it.
        lib = Library([Import("A"), Import("B")])
        whole = lib.bytes()
        put("unread/good.lib", whole)
        put("unread/cut.lib", whole[:lib.offsets()[1] + 30])
        put("unread/junk.lib", b"This is no library at all.\n")
        put("unread/end.lib", whole[:-4])  # inside the last member's DLL name
        put("unread/tree/old/a.lib", whole)
        put("unread/tree/new/a.lib", b"This is no library at all.\n")
        parse = "Problem with parsing the lib file"
        cut = {"kind": "error", "error": parse + " (11)", "parse_error": 11,
               "reason": "member 1 of the member table: its header is cut short"}
        junk = {"kind": "error", "error": parse + " (2)", "parse_error": 2,
                "reason": 'not an archive (no "!<arch>" signature)'}
        missing = {"kind": "error", "error": "Cannot open the selected lib file",
                   "reason": "No such file or directory", "parse_error": None}
        tree_new = "unread/tree/new%sa.lib" % sep()
        # (label, arguments, the pair's name, the old and the new side's fields, or
        # None; no row at all where `pair` is None)
        rows = [
            ("new cut short", ["unread/good.lib", "unread/cut.lib"], "unread/cut.lib",
             None, dict(cut, file="unread/cut.lib")),
            ("old no library", ["unread/junk.lib", "unread/good.lib"], "unread/good.lib",
             dict(junk, file="unread/junk.lib"), None),
            ("both", ["unread/junk.lib", "unread/cut.lib"], "unread/cut.lib",
             dict(junk, file="unread/junk.lib"), dict(cut, file="unread/cut.lib")),
            ("old missing", ["unread/missing.lib", "unread/good.lib"], "unread/good.lib",
             dict(missing, file="unread/missing.lib"), None),
            ("new missing, demangled", ["-C", "unread/good.lib", "unread/missing.lib"],
             "unread/missing.lib", None, dict(missing, file="unread/missing.lib")),
            ("in a tree", ["-r", "unread/tree/old", "unread/tree/new"], "a.lib",
             None, dict(junk, file=tree_new)),
            ("cut short by the end of the file: read, not compared",
             ["unread/good.lib", "unread/end.lib"], None, None, None),
        ]
        for label, args, pair, old, new in rows:
            with self.subTest(label):
                status, out, err = run("--diff", "--json", *args)
                _, text_out, text_err = run("--diff", *args)
                self.assertEqual((status, err, text_out), (1, text_err, b""))
                objects = [json.loads(line) for line in out.decode().splitlines()]
                if pair is None:
                    self.assertEqual(objects, [])
                    continue
                self.assertEqual(objects, [{"file": pair, "change": "error",
                                            "incompatible": None, "reason": "not compared",
                                            "old": old, "new": new}])
                # The listing's own object for that file: its last, after its members.
                listed = [run("--json", *[a for a in args if a == "-C"], side["file"])[1]
                          for side in (old, new) if side]
                self.assertEqual([side for side in (old, new) if side],
                                 [json.loads(out.splitlines()[-1]) for out in listed])
                status, out, _ = run("--diff", "--tsv", *args)
                rows_ = [row.split("\t") for row in out.decode().split("\n")]
                self.assertEqual((status, len(rows_), rows_[-1]), (1, 3, [""]))
                header, row = rows_[0], rows_[1]
                self.assertEqual(len(row), len(header))
                cells = dict(zip(header, row))
                self.assertEqual((cells["file"], cells["change"], cells["incompatible"],
                                  cells["reason"]), (pair, "error", "", "not compared"))
                for prefix, side in (("old_", old), ("new_", new)):
                    for name in (n for n in header if n.startswith(prefix)):
                        value = side.get(name[len(prefix):]) if side else None
                        # A TSV cell writes a backslash (Windows' separator) as \\.
                        want = "" if value is None else str(value).replace("\\", "\\\\")
                        self.assertEqual(cells[name], want, name)

    def test_an_import_whose_dll_is_not_known(self):
        # GNU dlltool's long form, its tail (which names the DLL) taken out:
        # the imports are there, their DLL is not.
        folder = path("gnu")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "w.def"), "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\nOpenWidget\nCloseWidget\n")
        subprocess.run([GNU_DLLTOOL, "-d", "w.def", "-l", "whole.a"], cwd=folder, check=True)
        shutil.copy(os.path.join(folder, "whole.a"), os.path.join(folder, "untied.a"))
        subprocess.run([GNU_AR, "d", "untied.a", "whole_a_t.o"], cwd=folder, check=True)
        for label, args, untied in [("new untied", ["gnu/whole.a", "gnu/untied.a"], "gnu/untied.a"),
                                    ("old untied", ["gnu/untied.a", "gnu/whole.a"], "gnu/untied.a")]:
            with self.subTest(label):
                status, out, err = run("--diff", *args)
                self.assertEqual((status, out), (1, b""), err)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 2, err)  # one for each import, and no count
                for line in lines:
                    self.assertTrue(line.startswith("quenlark-dump: %s: member " % untied), line)
                    self.assertIn(": no DLL: ", line)
                    self.assertTrue(line.endswith("; not compared"), line)

    def test_usage_errors(self):
        put("usage/a.lib", Library([Import("A")]).bytes())
        os.makedirs(path("usage/folder"), exist_ok=True)
        diff = dump_options.DIFF_USAGE_END
        # (label, arguments, the usage lines: --diff's, unless another mode or none is given)
        for label, args, usage in [
                ("one path", ["--diff", "usage/a.lib"], diff),
                ("three paths", ["--diff", "usage/a.lib", "usage/a.lib", "usage/a.lib"], diff),
                ("a folder without -r", ["--diff", "usage/folder", "usage/folder"], diff),
                ("a file and a folder", ["--diff", "usage/a.lib", "usage/folder"], diff),
                ("-r, a folder and a file", ["--diff", "-r", "usage/folder", "usage/a.lib"], diff),
                ("-r and two files", ["--diff", "-r", "usage/a.lib", "usage/a.lib"], diff),
                ("standard input twice", ["--diff", "-", "-"], diff),
                ("with --def", ["--diff", "--def", "usage/out", "usage/a.lib", "usage/a.lib"],
                 dump_options.USAGE_END),
                ("with --find", ["--diff", "--find", "A", "usage/a.lib", "usage/a.lib"], diff),
                ("--ignore-hints without --diff", ["--ignore-hints", "usage/a.lib"],
                 dump_options.USAGE_END)]:
            with self.subTest(label):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.endswith(usage), err)
                # One usage line, and no other form's.
                self.assertEqual(err.count(b"usage: "), 1, err)

    def test_a_missing_folder(self):
        os.makedirs(path("usage/folder"), exist_ok=True)
        status, out, err = run("--diff", "-r", "usage/folder", "usage/nothing")
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err.decode(), "quenlark-dump: usage/nothing: No such file or directory\n")


class Options(unittest.TestCase):
    """-H, --no-filename, --imports-only and --ignore-hints with --diff."""

    def test_no_filename_in_a_tree(self):
        shutil.rmtree(path("plain"), ignore_errors=True)
        put("plain/old/x.lib", Library([Import("A", hint=1)]).bytes())
        put("plain/new/x.lib", Library([Import("A", hint=2)]).bytes())
        line = "~ [code] [name] [1] A (widgets.dll) => [code] [name] [2] A (widgets.dll)"
        status, out, _ = run("--diff", "-r", "--no-filename", "plain/old", "plain/new")
        self.assertEqual((status, out.decode()), (4, line + "\n"))
        # JSON always names the pair.
        status, out, _ = run("--diff", "-r", "--no-filename", "--json", "plain/old", "plain/new")
        self.assertEqual(json.loads(out)["file"], "x.lib")

    def test_imports_only_leaves_out_object_members(self):
        number = next(i for i, c in enumerate(CASES) if c["label"] == "object members only")
        old, new = "kinds/%02d-old.lib" % number, "kinds/%02d-new.lib" % number
        build(CASES[number]["old"], old)
        build(CASES[number]["new"], new)
        for form in ([], ["--json"]):
            with self.subTest(form):
                status, out, err = run("--diff", "--imports-only", *form, old, new)
                self.assertEqual((status, out, err.decode()),
                                 (0, b"", "0 removed, 0 added, 0 changed (0 incompatible)\n"))

    def test_ignore_hints(self):
        hinted = Library([Import("Foo", hint=3), Import("Bar", hint=4), Import("Baz", hint=5)])
        rehinted = Library([Import("Foo", hint=9), Import("Bar", hint=4),
                            Import("Baz", hint=6, type=1)])
        put("hints/old.lib", hinted.bytes())
        put("hints/new.lib", rehinted.bytes())
        hint = "~ [code] [name] [3] Foo (widgets.dll) => [code] [name] [9] Foo (widgets.dll)"
        typed = "! [code] [name] [5] Baz (widgets.dll) => [data] [name] [6] Baz (widgets.dll)"
        rows = [
            ("every change", [], [typed, hint], 12),
            # A change of the hint and more is no change of the hint alone.
            ("--ignore-hints", ["--ignore-hints"], [typed], 12),
        ]
        for label, options, lines, status in rows:
            with self.subTest(label):
                got = run("--diff", *options, "hints/old.lib", "hints/new.lib")
                self.assertEqual(got, (status, "".join(l + "\n" for l in lines).encode(),
                                       (summary(lines) + "\n").encode()))
        put("hints/only.lib", Library([Import("Foo", hint=9), Import("Bar", hint=4),
                                       Import("Baz", hint=5)]).bytes())
        self.assertEqual(run("--diff", "--ignore-hints", "hints/old.lib", "hints/only.lib"),
                         (0, b"", b"0 removed, 0 added, 0 changed (0 incompatible)\n"))


class Soundness(unittest.TestCase):
    """What --diff must not answer: a change where there is none, no change
    where there is one, a comparison of a library it could not read whole."""

    def test_across_formats_the_same_imports_are_no_change(self):
        # GNU dlltool's archive lists no object members; llvm-dlltool's has
        # three descriptor objects. Ordinals given, so that both write the
        # same hints.
        folder = path("formats")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "w.def"), "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\nOpenWidget @2\nCloseWidget @1\n"
                    "widget_count @3 DATA\n")
        subprocess.run([GNU_DLLTOOL, "-d", "w.def", "-l", "gnu.a"], cwd=folder, check=True)
        subprocess.run([ARGS.dlltool, "-m", "i386:x86-64", "-d", "w.def", "-l", "ms.lib"],
                       cwd=folder, check=True)
        for args in (["formats/ms.lib", "formats/gnu.a"], ["formats/gnu.a", "formats/ms.lib"]):
            with self.subTest(args[0]):
                self.assertEqual(run("--diff", *args),
                                 (0, b"", b"0 removed, 0 added, 0 changed (0 incompatible)\n"))

    def test_a_library_cut_short_in_its_last_member(self):
        # The dialog lists it from the bytes there are; --diff does not compare it.
        lib = Library([Import("OpenWidget"), Import("GetVersion")])
        whole = lib.bytes()
        put("cut/whole.lib", whole)
        put("cut/cut.lib", whole[:-4])  # inside the DLL name of the last member
        self.assertEqual(run("cut/cut.lib")[0], 0)
        for args in (["cut/whole.lib", "cut/cut.lib"], ["cut/cut.lib", "cut/whole.lib"]):
            with self.subTest(args[0]):
                self.assertEqual(run("--diff", *args), (1, b"", (
                    "quenlark-dump: cut/cut.lib: member 1 at byte %d: cut short by the end of the "
                    "file; not compared\n" % lib.offsets()[1]).encode()))

    def test_a_change_past_what_the_reader_takes_of_a_name(self):
        # Names that first differ after 64 KiB: the reader takes their start.
        old = Library([Import("Same"), Import("x" * 70000 + "A")])
        put("long/old.lib", old.bytes())
        put("long/new.lib", Library([Import("Same"), Import("x" * 70000 + "B")]).bytes())
        self.assertEqual(run("--diff", "long/old.lib", "long/new.lib"), (1, b"", "".join(
            "quenlark-dump: long/%s.lib: member 1 at byte %d: a name longer than 64 KiB, which "
            "is read no further; not compared\n" % (side, old.offsets()[1])
            for side in ("old", "new")).encode()))

    def test_a_file_that_changes_while_it_is_read(self):
        # The old library's time of last change moves on all the time (its
        # bytes stay): the reading cannot find it as it was. A run that meets
        # no change while it reads (a fast host, a busy one) says so honestly:
        # no change; so it is tried a few times, and each answer must be one
        # of the two.
        lib = Library(many(12000, "chg"))
        put("changing/old.lib", lib.bytes())
        put("changing/new.lib", lib.bytes())
        changed = (1, b"", b"quenlark-dump: changing/old.lib: changed while being "
                           b"read; not compared\n")
        unchanged = (0, b"", b"0 removed, 0 added, 0 changed (0 incompatible)\n")
        answers = []
        while len(answers) < 5 and changed not in answers:
            stop = threading.Event()

            def touch():
                second = int(time.time())
                while not stop.is_set():
                    second += 1
                    os.utime(path("changing/old.lib"), (second, second))
            toucher = threading.Thread(target=touch)
            toucher.start()
            try:
                answers.append(run("--diff", "changing/old.lib", "changing/new.lib"))
            finally:
                stop.set()
                toucher.join()
        self.assertIn(changed, answers)
        for answer in answers:
            self.assertIn(answer, (changed, unchanged))

    def test_the_pair_is_named_in_the_paths_encoding(self):
        shutil.rmtree(path("encoding"), ignore_errors=True)
        for side, hint in (("old", 1), ("new", 2)):
            put("encoding/%s/biblioth\u00e8que/x.lib" % side, Library([Import("A", hint=hint)]).bytes())
        s = sep()
        status, out, _ = run("--diff", "-r", "--json", "encoding/old", "encoding/new")
        obj = json.loads(out)
        self.assertEqual((status, obj["file"], obj["new"]["file"]),
                         (4, "biblioth\u00e8que%sx.lib" % s,
                          # the folder as given, the rest joined by the system's separator
                          "encoding/new%sbiblioth\u00e8que%sx.lib" % (s, s)))
        status, out, _ = run("--diff", "-r", "--tsv", "encoding/old", "encoding/new")
        # A TSV cell writes a backslash as "\\".
        self.assertEqual(out.split(b"\n")[1].split(b"\t")[0],
                         ("biblioth\u00e8que%sx.lib" % s).replace("\\", "\\\\").encode())

    def test_a_path_that_is_no_text(self):
        if ARGS.emulator:
            self.skipTest("Windows names are UTF-16: every one is text")
        shutil.rmtree(path("bytes"), ignore_errors=True)
        for side, hint in ((b"old", 1), (b"new", 2)):
            folder = os.path.join(path("bytes").encode(), side, b"bibl\xe8que")
            os.makedirs(folder)
            with open(os.path.join(folder, b"x.lib"), "wb") as f:
                f.write(Library([Import("A", hint=hint)]).bytes())
        status, out, _ = run("--diff", "-r", "--json", "bytes/old", "bytes/new")
        obj = json.loads(out)
        self.assertEqual((status, "file" in obj, obj["file_bytes"]),
                         (4, False, base64.b64encode(b"bibl\xe8que/x.lib").decode()))

    def test_folders_with_no_libraries(self):
        for side in ("old", "new"):
            shutil.rmtree(path("empty/" + side), ignore_errors=True)
            os.makedirs(path("empty/" + side))
        self.assertEqual(run("--diff", "-r", "empty/old", "empty/new"), (0, b"", (
            b"quenlark-dump: empty/old: no .lib or .a files\n"
            b"quenlark-dump: empty/new: no .lib or .a files\n")))


class Memory(unittest.TestCase):
    """Memory runs out: a message, never an abort; memory is never taken for
    what a file's size alone says."""

    def limited(self, mebibytes, *args):
        if ARGS.no_address_limit:
            return run(*args)

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (mebibytes << 20, mebibytes << 20))
        done = subprocess.run([ARGS.dump] + list(args), cwd=ARGS.workdir, preexec_fn=limit,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return done.returncode, done.stdout, done.stderr

    def test_running_out_is_a_message(self):
        if ARGS.emulator or ARGS.no_address_limit:
            self.skipTest("an address-space limit is set on the Linux build without sanitizers")
        shutil.rmtree(path("memory"), ignore_errors=True)
        put("memory/old/a.lib", Library([Import("Kept")]).bytes())
        put("memory/new/a.lib", Library([Import("Kept"), Import("Added")]).bytes())
        # 1,000 names of 30,000 bytes on each side: 30 MB that --diff keeps.
        for side in ("old", "new"):
            put("memory/%s/b.lib" % side, Library(
                [Import("%s_%04d_" % (side, i) + "n" * 30000) for i in range(1000)]).bytes())
        self.assertEqual(self.limited(24, "memory/old/b.lib")[0], 0)
        status, out, err = self.limited(24, "--diff", "-r", "-j", "1", "memory/old", "memory/new")
        self.assertEqual((status, out.decode(), err.decode()), (
            1, "a.lib:+ [code] [name] [0] Added (widgets.dll)\n",
            "quenlark-dump: memory/old/b.lib: not enough memory; not compared\n"
            "0 removed, 1 added, 0 changed (0 incompatible)\n"))

    def test_nothing_taken_for_a_files_size(self):
        # A library followed by 3 GiB of nothing (a sparse file: no disk taken).
        put("sparse/old.lib", Library([Import("Kept"), Import("Gone")]).bytes())
        with open(path("sparse/old.lib"), "r+b") as f:
            f.truncate(3 << 30)
        put("sparse/new.lib", Library([Import("Kept")]).bytes())
        want = (12, b"- [code] [name] [0] Gone (widgets.dll)\n",
                b"1 removed, 0 added, 0 changed (0 incompatible)\n")
        try:
            if ARGS.emulator:
                # No limit under Wine: the 32-bit build has 2 GiB of address
                # space for everything, less than a table sized from the file.
                self.assertEqual(run("--diff", "sparse/old.lib", "sparse/new.lib"), want)
            else:
                self.assertEqual(self.limited(64, "--diff", "sparse/old.lib", "sparse/new.lib"),
                                 want)
        finally:
            os.remove(path("sparse/old.lib"))


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--dlltool", required=True)
    options.add_argument("--lib", required=True)
    options.add_argument("--no-address-limit", action="store_true",
                         help="the build's sanitizers need more address space than a limit leaves")
    ARGS, rest = dump_options.parse(options)
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
