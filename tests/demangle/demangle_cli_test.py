#!/usr/bin/env python3
"""quenlark-dump --demangle in every form: the lines, the JSON and TSV field,
--find, --diff, the prefixes and fallbacks, on libraries written here field by
field (libwriter), by llvm-lib-19 (ARM64EC) and by binutils' dlltool (GNU
format). The expected texts are what llvm-undname-19 and llvm-cxxfilt-19
print for these names. Run natively and, with --emulator, on a Windows build
under Wine: the same demangler, the same expectations.

    demangle_cli_test.py --dump PROGRAM [--emulator A|B|...] --lib LLVM-LIB --workdir DIR
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cli"))
from libwriter import Import, Library, Raw  # noqa: E402
import dump_options  # noqa: E402  (in tests/support, put on the path by libwriter)

ARGS = None
X64 = 0x8664
GNU_DLLTOOLS = {"x86-64": "x86_64-w64-mingw32-dlltool", "i386": "i686-w64-mingw32-dlltool"}

DRAW = "?Draw@Widget@@QEAAXH@Z"
DRAW_TEXT = "public: void __cdecl Widget::Draw(int)"
LONG_ID = "a" * 600


def run(*args):
    """(status, stdout, stderr) of quenlark-dump in the work folder."""
    done = subprocess.run(ARGS.emulator + [ARGS.dump] + list(args), cwd=ARGS.workdir,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    err = done.stderr.replace(b"\r\n", b"\n") if ARGS.emulator else done.stderr
    return done.returncode, done.stdout, err


def put(name, data):
    with open(os.path.join(ARGS.workdir, name), "wb") as f:
        f.write(data)
    return name


def objects(out):
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def tsv(out):
    """The header's names and each row as a dict of them."""
    lines = out.decode("latin-1").split("\n")[:-1]
    names = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:]]
    for row in rows:
        assert len(row) == len(names), (names, row)
    return names, [dict(zip(names, row)) for row in rows]


def microsoft_blow_up(levels):
    """A name whose back-references multiply: 155 bytes demangle to 17 MB."""
    kind = "V?$B@H@@"
    for k in range(1, levels + 1):
        kind = "V?$L%d@P6AX%s000000000@Z@@" % (k, kind)
    return "?f@@YAX%s@Z" % kind


# Each row: the symbol of an import member and the name --demangle shows in
# its line; None where it shows the symbol as it is, whole.
NAMES = [
    ("x64 method", DRAW, DRAW_TEXT),
    ("vftable (data)", "??_7Widget@@6B@", "const Widget::`vftable'"),
    ("Itanium", "_ZN6Widget4DrawEi", "Widget::Draw(int)"),
    ("Itanium with i386's prefix", "__ZN6Widget4DrawEi", "Widget::Draw(int)"),
    ("Itanium vtable", "_ZTV6Widget", "vtable for Widget"),
    ("__imp_ before it", "__imp_" + DRAW, DRAW_TEXT),
    ("ARM64EC's $$h", "?Draw@Widget@@$$hQEAAXH@Z", DRAW_TEXT),
    ("a C name", "CreateWidget", None),
    ("ARM64EC's # before a C name", "#CreateWidget", None),
    ("a mangled name cut short", "?Draw@Widget@@QEAAXH", None),
    ("a name that would demangle to 17 MB", microsoft_blow_up(6), None),
    ("longer than a line's 500 bytes", "?%s@@YAXXZ" % LONG_ID, "void __cdecl %s(void)" % LONG_ID),
    ("long and failing", "?%s@@YAXX" % LONG_ID, None),
    ("long and no C++ name", "c" * 700, None),
]


def names_library(machine=X64):
    return Library([Import(symbol, dll="widgets.dll", hint=i, machine=machine,
                           type=1 if "vftable" in label else 0)
                    for i, (label, symbol, _) in enumerate(NAMES)])


# An ordinary object member, and an import whose name is no C++ name.
OBJECT_LIBRARY = Library([Raw(b"\x4c\x01" + b"\0" * 18), Import("CreateWidget")])


class Lines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = put("names.lib", names_library().bytes())
        cls.plain = run(cls.lib)[1].decode("latin-1").split("\n")[:-1]

    def test_each_name_demangled_in_its_line_whole(self):
        for option in ("--demangle", "-C"):
            status, out, err = run(option, self.lib)
            self.assertEqual((status, err), (0, b""))
            lines = out.decode("latin-1").split("\n")[:-1]
            self.assertEqual(len(lines), len(NAMES))
            for i, ((label, symbol, text), line) in enumerate(zip(NAMES, lines)):
                with self.subTest(label, option=option):
                    kind = "[data]" if "vftable" in label else "[code]"
                    self.assertEqual(line, "%s [name] [%x] %s (widgets.dll)" % (kind, i, text or symbol))

    def test_object_members_and_other_names_as_they_were(self):
        lib = put("objects.lib", OBJECT_LIBRARY.bytes())
        self.assertEqual(run("-C", lib), run(lib))

    def test_without_the_option_the_lines_are_the_dialogs(self):
        # Names cut at 500 bytes, none demangled.
        for i, ((label, symbol, _), line) in enumerate(zip(NAMES, self.plain)):
            with self.subTest(label):
                kind = "[data]" if "vftable" in label else "[code]"
                self.assertEqual(line, "%s [name] [%x] %s (widgets.dll)" % (kind, i, symbol[:500]))


class Fields(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = put("fields.lib", names_library().bytes())
        # Its last member's header is cut: two members listed, then a failure.
        cls.damaged = put("damaged.lib", Library([Import(DRAW), Import("Other")]).bytes()[:-30])

    def test_json_field_after_import_name(self):
        status, out, _ = run("--json", "-C", self.lib)
        self.assertEqual(status, 0)
        members = objects(out)
        for (label, symbol, text), member in zip(NAMES, members):
            with self.subTest(label):
                keys = list(member)
                self.assertEqual(keys[keys.index("import_name") + 1], "demangled")
                self.assertEqual(member["symbol"], symbol, "the symbol stays whole and raw")
                self.assertEqual(member["demangled"], text)
                self.assertNotIn(text or "\0", member["line"], "the line stays the dialog's")

    def test_json_object_member_null(self):
        _, out, _ = run("--json", "-C", put("objects.lib", OBJECT_LIBRARY.bytes()))
        self.assertEqual([(m["kind"], m["demangled"]) for m in objects(out)],
                         [("object", None), ("import", None)])

    def test_json_without_the_option_has_no_field(self):
        _, out, _ = run("--json", self.lib)
        self.assertTrue(all("demangled" not in member for member in objects(out)))

    def test_tsv_column_only_with_the_option(self):
        _, plain, _ = run("--tsv", self.lib)
        names, _ = tsv(plain)
        self.assertNotIn("demangled", names)
        status, out, _ = run("--tsv", "--demangle", self.lib)
        self.assertEqual(status, 0)
        names, rows = tsv(out)
        self.assertEqual(names[names.index("import_name") + 1], "demangled")
        self.assertEqual(len(names), len(tsv(plain)[0]) + 1)
        self.assertEqual([row["demangled"] for row in rows], [t or "" for _, _, t in NAMES])

    def test_a_failure_has_as_many_fields(self):
        for form in (["--tsv"], ["--tsv", "-C"], ["--json", "-C"]):
            with self.subTest(form=form):
                status, out, _ = run(*form, self.damaged)
                self.assertEqual(status, 1)
                if "--tsv" in form:
                    names, rows = tsv(out)  # every row as long as the header
                    self.assertEqual(rows[-1]["kind"], "error")
                    self.assertEqual(rows[0].get("demangled", DRAW_TEXT), DRAW_TEXT)
                else:
                    members = objects(out)
                    self.assertEqual(members[0]["demangled"], DRAW_TEXT)
                    self.assertEqual(members[-1]["kind"], "error")
                    self.assertNotIn("demangled", members[-1])


class Find(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = put("find.lib", names_library().bytes())
        # The GNU long import form, as binutils writes it for mingw-w64.
        definition = os.path.join(ARGS.workdir, "gnu.def")
        with open(definition, "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\n  plain_c\n  _ZN6Widget4DrawEi\n  _ZTV6Widget DATA\n")
        cls.gnu = {}
        for machine, tool in GNU_DLLTOOLS.items():
            cls.gnu[machine] = "gnu-%s.a" % machine
            subprocess.run([tool, "-d", definition, "-l", os.path.join(ARGS.workdir, cls.gnu[machine])],
                           check=True)

    def matches(self, *args):
        """The symbols found, and the names standard error says no import matched."""
        status, out, err = run("--json", *args)
        symbols = [member["symbol"] for member in objects(out)]
        self.assertEqual(status, 0 if symbols else 3, err)
        prefix = b"quenlark-dump: no import named "
        missing = [line[len(prefix):].decode("latin-1") for line in err.splitlines()
                   if line.startswith(prefix)]
        self.assertEqual(len(missing), len(err.splitlines()), err)
        return sorted(symbols), missing

    def test_the_demangled_name_exactly(self):
        # Each row: the options, the symbols found, the names said not found.
        cases = [
            ("demangled", ["-C", "--find", DRAW_TEXT],
             [DRAW, "__imp_" + DRAW, "?Draw@Widget@@$$hQEAAXH@Z"], []),
            ("the raw symbol still", ["-C", "--find", DRAW], [DRAW], []),
            ("Itanium, both forms", ["-C", "--find", "Widget::Draw(int)"],
             ["_ZN6Widget4DrawEi", "__ZN6Widget4DrawEi"], []),
            ("two names", ["-C", "--find", "vtable for Widget", "--find", "CreateWidget"],
             ["CreateWidget", "_ZTV6Widget"], []),
            ("one found, one not", ["-C", "--find", "vtable for Widget", "--find", "Gadget"],
             ["_ZTV6Widget"], ["Gadget"]),
            ("no wildcards", ["-C", "--find", "public: void __cdecl Widget::Draw(*)"], [],
             ["public: void __cdecl Widget::Draw(*)"]),
            ("no part of it", ["-C", "--find", "Widget::Draw"], [], ["Widget::Draw"]),
            ("not without the option", ["--find", DRAW_TEXT], [], [DRAW_TEXT]),
        ]
        for label, args, symbols, missing in cases:
            with self.subTest(label):
                self.assertEqual(self.matches(*args, self.lib), (sorted(symbols), missing))

    def test_i386_c_names_still_found_without_their_prefix(self):
        lib = put("find-i386.lib", Library([
            Import("_CreateWidget", machine=0x14C),
            Import("?Draw@Widget@@QAEXH@Z", machine=0x14C)]).bytes())
        cases = [
            ("the C name", ["CreateWidget"], ["_CreateWidget"]),
            ("the demangled name", ["public: void __thiscall Widget::Draw(int)"],
             ["?Draw@Widget@@QAEXH@Z"]),
            ("both", ["CreateWidget", "public: void __thiscall Widget::Draw(int)"],
             ["?Draw@Widget@@QAEXH@Z", "_CreateWidget"]),
        ]
        for label, names, symbols in cases:
            with self.subTest(label):
                args = [word for name in names for word in ("--find", name)]
                self.assertEqual(self.matches("-C", *args, lib), (symbols, []))

    def test_gnu_libraries_decode_members_to_match(self):
        # A demangled name is not among a member's bytes.
        for machine, lib in self.gnu.items():
            with self.subTest(machine):
                status, out, _ = run("-C", "--find", "Widget::Draw(int)", "--find", "vtable for Widget", lib)
                self.assertEqual(status, 0)
                name_type = {"x86-64": "name", "i386": "noprefix"}[machine]
                self.assertEqual(sorted(out.decode().splitlines()), [
                    "[code] [%s] [1] Widget::Draw(int) (widgets.dll)" % name_type,
                    "[data] [%s] [2] vtable for Widget (widgets.dll)" % name_type])


class Arm64ec(unittest.TestCase):
    def test_llvm_libs_arm64ec_forms(self):
        definition = os.path.join(ARGS.workdir, "ec.def")
        with open(definition, "w") as f:
            f.write("LIBRARY ec.dll\nEXPORTS\n  ?f@@YAHPEAX@Z\n  %s\n  ??$max@H@std@@YAAEBHAEBH0@Z\n"
                    "  g\n  counter DATA\n" % DRAW)
        subprocess.run([ARGS.lib, "/machine:arm64ec", "/def:" + definition,
                        "/out:" + os.path.join(ARGS.workdir, "ec.lib")], check=True)
        status, out, _ = run("-C", "--imports-only", "--json", "ec.lib")
        self.assertEqual(status, 0)
        got = [(m["symbol"], m["demangled"]) for m in objects(out)]
        self.assertEqual(got, [
            ("?f@@$$hYAHPEAX@Z", "int __cdecl f(void *)"),
            ("?Draw@Widget@@$$hQEAAXH@Z", DRAW_TEXT),
            ("??$max@H@std@@$$hYAAEBHAEBH0@Z",
             "int const & __cdecl std::max<int>(int const &, int const &)"),
            ("#g", None),
            ("counter", None),
        ])


class Diff(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        old = [Import(DRAW, machine=X64), Import("?Gone@@YAXXZ", machine=X64),
               Import("?f@@YAXPEAX@Z", machine=X64)]
        new = [Import(DRAW, machine=X64, type=1), Import("?Fresh@@YAXXZ", machine=X64),
               # Another name that demangles to the same text: another import.
               Import("?f@@YAXPAX@Z", machine=X64)]
        cls.old = put("old.lib", Library(old).bytes())
        cls.new = put("new.lib", Library(new).bytes())

    def test_lines_show_demangled_names_of_raw_identities(self):
        status, out, err = run("--diff", "-C", self.old, self.new)
        self.assertEqual(status, 12)
        self.assertEqual(out.decode().splitlines(), [
            "! [code] [name] [0] %s (widgets.dll) => [data] [name] [0] %s (widgets.dll)"
            % (DRAW_TEXT, DRAW_TEXT),
            "+ [code] [name] [0] void __cdecl Fresh(void) (widgets.dll)",
            "- [code] [name] [0] void __cdecl Gone(void) (widgets.dll)",
            "+ [code] [name] [0] void __cdecl f(void *) (widgets.dll)",
            "- [code] [name] [0] void __cdecl f(void *) (widgets.dll)",
        ])
        self.assertEqual(err, b"2 removed, 2 added, 1 changed (1 incompatible)\n")
        # Without the option, as before.
        _, plain, _ = run("--diff", self.old, self.new)
        self.assertIn(("! [code] [name] [0] %s (widgets.dll)" % DRAW).encode(), plain)

    def test_json_and_tsv_members_have_the_field(self):
        _, out, _ = run("--diff", "--json", "-C", self.old, self.new)
        changes = objects(out)
        self.assertEqual(changes[0]["old"]["demangled"], DRAW_TEXT)
        self.assertEqual(changes[0]["new"]["demangled"], DRAW_TEXT)
        self.assertIsNone(changes[1]["old"])
        _, plain, _ = run("--diff", "--json", self.old, self.new)
        self.assertNotIn("demangled", objects(plain)[0]["old"])
        _, out, _ = run("--diff", "--tsv", "-C", self.old, self.new)
        names, rows = tsv(out)
        self.assertIn("old_demangled", names)
        self.assertEqual(names.index("new_demangled"), names.index("new_import_name") + 1)
        self.assertEqual(rows[0]["new_demangled"], DRAW_TEXT)
        self.assertEqual(rows[1]["old_demangled"], "")
        _, plain, _ = run("--diff", "--tsv", self.old, self.new)
        self.assertEqual(len(tsv(plain)[0]), len(names) - 2)


def spread_rows(count):
    """`count` members of many kinds, for a library whose demangling is spread
    over threads: (member, the name --demangle shows for it, or None where the
    symbol is shown as it is, or "object"). The texts follow the rows of NAMES,
    which are llvm-undname-19's and llvm-cxxfilt-19's; the DLL changes every 7
    members, and the long names fill some batches before their count does."""
    rows = []
    for k in range(count):
        dll = "widgets%d.dll" % (k // 7 % 5)
        kind = k % 12
        if kind == 0:
            rows.append((Raw(b"\x64\x86" + b"\0" * 18), "object"))
            continue
        data = False
        draw = "?Draw%d@Widget@@QEAAXH@Z" % k
        draw_text = "public: void __cdecl Widget::Draw%d(int)" % k
        if kind in (1, 2):
            symbol, text = draw, draw_text
        elif kind == 3:
            symbol, text = "??_7Widget%d@@6B@" % k, "const Widget%d::`vftable'" % k
            data = True
        elif kind == 4:
            name = "Draw%d" % k
            symbol, text = "_ZN6Widget%d%sEi" % (len(name), name), "Widget::%s(int)" % name
        elif kind == 5:
            symbol, text = "__imp_" + draw, draw_text
        elif kind == 6:
            symbol, text = "CreateWidget%d" % k, None
        elif kind == 7:
            symbol, text = draw[:-2], None  # cut short: no C++ name
        elif kind == 8:
            symbol, text = "?%s%d@@YAXXZ" % (LONG_ID, k), "void __cdecl %s%d(void)" % (LONG_ID, k)
        elif kind == 9:
            symbol, text = "?%s%d@@YAXX" % (LONG_ID, k), None  # long and failing
        elif kind == 10:
            symbol, text = (microsoft_blow_up(6), None) if k % 5 == 0 else ("c%d" % k * 90, None)
        else:
            symbol, text = draw.replace("@@", "@@$$h", 1), draw_text
        rows.append((Import(symbol, dll=dll, hint=k & 0xFFFF, machine=X64, type=1 if data else 0),
                     text))
    return rows


def spread_line(member, text):
    """The text line of an import member under --demangle."""
    tag = "[data]" if member.type == 1 else "[code]"
    name = text if text is not None else member.symbol.decode("latin-1")
    return "%s [name] [%x] %s (%s)" % (tag, member.hint, name, member.dll.decode())


class Spread(unittest.TestCase):
    """One library's names demangled on the threads -j gives: the output is the
    one thread's, byte for byte, in every form, also for a damaged library."""

    COUNT = 10000  # thousands of records: many batches, more than are in flight
    JOBS = ("1", "2", "8")
    FORMS = ([], ["--json"], ["--tsv"])

    @classmethod
    def setUpClass(cls):
        cls.rows = spread_rows(cls.COUNT)
        library = Library([member for member, _ in cls.rows])
        data, offsets = library.layout()
        cls.lib = put("spread.lib", data)
        # Cut short inside the header of a member near the end: the members before
        # it listed, then the failure.
        cls.cut_at = cls.COUNT - 1500
        cls.damaged = put("spread-damaged.lib", data[:offsets[cls.cut_at] + 30])

    def same(self, got, want):
        """A long output or list compared at its first difference (unittest's
        own diff of thousands of long lines takes minutes)."""
        if got == want:
            return
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                  min(len(got), len(want)))
        self.fail("they differ from item %d on (%d and %d items): %r against %r"
                  % (at, len(got), len(want), got[at:at + 3], want[at:at + 3]))

    def runs(self, *args):
        """Each -j's (status, out, err), checked to be the same as -j 1's."""
        results = {jobs: run("-j", jobs, *args) for jobs in self.JOBS}
        for jobs in self.JOBS[1:]:
            with self.subTest(args=args, jobs=jobs):
                self.assertEqual((results[jobs][0], results[jobs][2]),
                                 (results["1"][0], results["1"][2]))
                self.same(results[jobs][1], results["1"][1])
        return results["1"]

    def expected_imports(self, count):
        return [(m, t) for m, t in self.rows[:count] if t != "object"]

    def test_lines(self):
        status, out, err = self.runs("-C", "--imports-only", self.lib)
        self.assertEqual((status, err), (0, b""))
        want = [spread_line(m, t) for m, t in self.expected_imports(self.COUNT)]
        self.same(out.decode("latin-1").split("\n")[:-1], want)
        # With the object members between them (whose lines are the dialog's).
        status, out, _ = self.runs("-C", self.lib)
        self.assertEqual(status, 0)
        lines = out.decode("latin-1").split("\n")
        self.same([line for line in lines if " (widgets" in line], want)

    def test_json_and_tsv(self):
        status, out, err = self.runs("-C", "--json", self.lib)
        self.assertEqual((status, err), (0, b""))
        members = objects(out)
        self.assertEqual(len(members), self.COUNT)
        for i, ((member, text), got) in enumerate(zip(self.rows, members)):
            if text == "object":
                self.assertEqual((got["kind"], got["demangled"]), ("object", None), i)
            else:
                self.assertEqual((got["member"], got["symbol"], got["demangled"], got["dll"]),
                                 (i, member.symbol.decode(), text, member.dll.decode()), i)
        status, out, err = self.runs("-C", "--tsv", self.lib)
        self.assertEqual((status, err), (0, b""))
        _, rows = tsv(out)
        self.same([row["demangled"] for row in rows],
                  ["" if t in (None, "object") else t for _, t in self.rows])

    def test_damaged_library(self):
        listed = self.expected_imports(self.cut_at)
        message = b"member %d of the member table: its header is cut short" % self.cut_at
        for form in self.FORMS:
            with self.subTest(form=form):
                status, out, err = self.runs("-C", "--imports-only", *form, self.damaged)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                if not form:
                    self.same(out.decode("latin-1").split("\n")[:-1],
                              [spread_line(m, t) for m, t in listed])
                elif form == ["--json"]:
                    members = objects(out)
                    self.same([m["demangled"] for m in members[:-1]], [t for _, t in listed])
                    self.assertEqual(members[-1]["kind"], "error")
                else:
                    _, rows = tsv(out)
                    self.same([r["demangled"] for r in rows[:-1]], [t or "" for _, t in listed])
                    self.assertEqual(rows[-1]["kind"], "error")

    def test_find_and_several_files(self):
        # Matched on the threads too: the demangled name, the raw symbol.
        wanted = ["public: void __cdecl Widget::Draw2401(int)", "?Draw7202@Widget@@QEAAXH@Z",
                  "Widget::Draw9988(int)", "Gadget"]
        args = [word for name in wanted for word in ("--find", name)]
        status, out, err = self.runs("-C", "--json", *args, self.lib)
        self.assertEqual((status, err), (0, b"quenlark-dump: no import named Gadget\n"))
        self.assertEqual([m["symbol"] for m in objects(out)],
                         ["?Draw2401@Widget@@QEAAXH@Z", "?Draw7202@Widget@@QEAAXH@Z",
                          "_ZN6Widget8Draw9988Ei"])
        # Two libraries at once share the threads: each one's lines whole, in order.
        status, out, _ = self.runs("-C", "--imports-only", self.lib, self.damaged)
        self.assertEqual(status, 1)
        lines = out.decode("latin-1").split("\n")[:-1]
        self.same(lines, ["spread.lib:" + spread_line(m, t)
                          for m, t in self.expected_imports(self.COUNT)]
                  + ["spread-damaged.lib:" + spread_line(m, t)
                     for m, t in self.expected_imports(self.cut_at)])

    def test_gnu_library(self):
        # binutils' long import form: several members to an import.
        names = [m.symbol.decode() for m, t in self.rows[:3000]
                 if t != "object" and not m.symbol.startswith(b"__imp_") and len(m.symbol) < 100]
        definition = os.path.join(ARGS.workdir, "spread.def")
        with open(definition, "w") as f:
            f.write("LIBRARY widgets.dll\nEXPORTS\n" + "".join("  %s\n" % n for n in names))
        subprocess.run([GNU_DLLTOOLS["x86-64"], "-d", definition, "-l",
                        os.path.join(ARGS.workdir, "spread-gnu.a")], check=True)
        status, out, err = self.runs("-C", "--imports-only", "--json", "spread-gnu.a")
        self.assertEqual((status, err), (0, b""))
        texts = {m.symbol.decode(): t for m, t in self.rows if t != "object"}
        self.same(sorted((m["symbol"], m["demangled"] or "") for m in objects(out)),
                  sorted((n, texts[n] or "") for n in names))

    def test_texts_are_the_llvm_tools(self):
        # The patterns above against the tools themselves, for a run of rows (the
        # tools strip no "__imp_" and know no "$$h": those rows are left out).
        undname, cxxfilt = shutil.which("llvm-undname-19"), shutil.which("llvm-cxxfilt-19")
        if not undname or not cxxfilt:
            self.skipTest("llvm-undname-19 and llvm-cxxfilt-19 are not installed here")
        sample = [(m.symbol.decode(), t) for m, t in self.rows[1200:1248]
                  if t not in (None, "object") and not m.symbol.startswith(b"__imp_")
                  and b"$$h" not in m.symbol]
        self.assertGreaterEqual(len(sample), 16)
        for symbol, text in sample:
            with self.subTest(symbol=symbol[:40]):
                tool = cxxfilt if symbol.startswith("_Z") else undname
                done = subprocess.run([tool, symbol], stdout=subprocess.PIPE, check=True)
                self.assertIn(text, done.stdout.decode().splitlines())


class Usage(unittest.TestCase):
    def test_not_with_def(self):
        lib = put("usage.lib", Library([Import(DRAW)]).bytes())
        for label, args in [("--demangle first", ["--demangle", "--def", "defs", lib]),
                            ("-C after --def", ["--def", "defs", "-C", lib]),
                            ("-C in a cluster", ["-rC", "--def", "defs", "."])]:
            with self.subTest(label):
                self.assertEqual(run(*args), (2, b"", b"quenlark-dump: --demangle does not go "
                                              b"with --def\n" + dump_options.USAGE_END))
                self.assertFalse(os.path.exists(os.path.join(ARGS.workdir, "defs")))


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--lib", required=True)
    ARGS, rest = dump_options.parse(options)
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
