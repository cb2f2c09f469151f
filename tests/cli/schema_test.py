#!/usr/bin/env python3
"""quenlark-dump's JSON against its schemas (docs/schema/): the schemas are still
what the field lists give (print_schemas), and every line of --json that the
modes write over the suite's libraries is valid under its mode's schema:
listing (Microsoft and GNU libraries, damaged ones, names that are no UTF-8),
--diff (every change kind), --against (every problem) and --exports (code,
data, forwards, exports by ordinal only, files not read), with and without
--demangle. A field added, renamed or retyped without its schema fails here.

    schema_test.py --dump PROGRAM --print-schemas PROGRAM --schemas docs/schema
                   --workdir DIR [--emulator A|B|...] [--archives DIR] [--dlls DIR]
                   [--corpus DIR] [--gnu FOLDER]... [--wine-dlls FOLDER]... [--few]
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library, Raw  # noqa: E402
from archive_writer import archive  # noqa: E402  (tests/support, on the path by libwriter)
import dump_options  # noqa: E402

try:
    import jsonschema
except ImportError:  # Debian's python3-jsonschema (scripts/setup.sh)
    jsonschema = None

ARGS = None
MODES = ["listing", "diff", "against", "exports", "snapshot"]
X64 = 0x8664
NAME_ORDINAL, NAME_NOPREFIX = 0, 2
OBJECT = Raw(bytes.fromhex("6486 0200 00000000 34120000 05000000 0000 0000") + b".debug$S\0\0")


def run(*args):
    return dump_options.run(ARGS, *args)[:2]


def put(name, data):
    return dump_options.put(ARGS.workdir, name, data)


def spread(paths, count):
    """`count` of the paths, spread evenly over their sorted order (all with count 0)."""
    paths = sorted(paths)
    if count == 0 or len(paths) <= count:
        return paths
    return [paths[i * len(paths) // count] for i in range(count)]


def libraries(folder, count):
    if not folder or not os.path.isdir(folder):
        return []
    names = [n for n in os.listdir(folder) if n.lower().endswith((".lib", ".a"))]
    return spread([os.path.join(folder, n) for n in names], count)


def schema(mode):
    with open(os.path.join(ARGS.schemas, mode + ".schema.json"), encoding="utf-8") as f:
        return json.load(f)


class Coverage:
    """What the lines validated held, so that a run that reaches no shape of an
    object does not pass unnoticed."""

    def __init__(self):
        self.seen = set()

    def note(self, value, path=""):
        if isinstance(value, dict):
            for key, item in value.items():
                self.seen.add(path + key)
                self.seen.add("%s%s=%s" % (path, key, "null" if item is None else type(item).__name__))
                if key in ("kind", "change", "problem"):
                    self.seen.add("%s%s:%s" % (path, key, item))
                self.note(item, path + key + ".")


class SchemaCase(unittest.TestCase):
    mode = None

    @classmethod
    def setUpClass(cls):
        if jsonschema is None:
            raise RuntimeError("no jsonschema module: install python3-jsonschema (scripts/setup.sh)")
        cls.validator = jsonschema.Draft202012Validator(schema(cls.mode))
        cls.coverage = Coverage()

    def validate(self, label, args, statuses=(0, 1, 4, 12), form=("--json",)):
        status, out = run(*form, *args)
        self.assertIn(status, statuses, label)
        for number, line in enumerate(out.splitlines(), 1):
            value = json.loads(line)
            errors = sorted(self.validator.iter_errors(value), key=lambda e: list(e.path))
            if errors:
                self.fail("%s: line %d: %s\n%s" % (
                    label, number, "; ".join(e.message[:300] for e in errors[:3]), line[:600]))
            self.coverage.note(value)
        return out

    def assertSeen(self, *keys):
        missing = [k for k in keys if k not in self.coverage.seen]
        self.assertFalse(missing, "no line validated had " + ", ".join(missing))


class SchemasFollowFieldLists(unittest.TestCase):
    def test_docs_schema_is_what_the_field_lists_give(self):
        out = os.path.join(ARGS.workdir, "printed")
        os.makedirs(out, exist_ok=True)
        subprocess.run(ARGS.emulator + [ARGS.print_schemas, out], check=True, timeout=120)
        for mode in MODES:
            with self.subTest(mode=mode):
                with open(os.path.join(out, mode + ".schema.json"), "rb") as f:
                    printed = f.read()
                with open(os.path.join(ARGS.schemas, mode + ".schema.json"), "rb") as f:
                    kept = f.read()
                self.assertEqual(printed, kept, "docs/schema/%s.schema.json is not what the field "
                                 "lists give: run %s %s" % (mode, ARGS.print_schemas, ARGS.schemas))
                json.loads(kept)

    def test_schemas_are_valid_2020_12_schemas(self):
        self.assertIsNotNone(jsonschema, "no jsonschema module: install python3-jsonschema")
        for mode in MODES:
            with self.subTest(mode=mode):
                jsonschema.Draft202012Validator.check_schema(schema(mode))
                self.assertEqual(schema(mode)["$schema"], "https://json-schema.org/draft/2020-12/schema")


class Listing(SchemaCase):
    mode = "listing"

    def test_libraries_of_every_kind(self):
        names = [
            put("list/plain.lib", Library([Import("OpenWidget", hint=3), OBJECT,
                                           Import("Count", name_type=NAME_ORDINAL, hint=7)]).bytes()),
            put("list/bytes.lib", Library([Import(b"Caf\xe9", dll=b"w\xff.dll"),
                                           Import("?Open@@YAXXZ", machine=X64)]).bytes()),
            put("list/cut.lib", Library([Import("OpenWidget")]).bytes()[:-5]),
            put("list/notalib.lib", b"not an archive at all"),
            put("list/damaged.lib", archive([Import("A")], member_count=1000)),
        ]
        for extra in [[], ["--demangle"]]:
            self.validate("crafted", extra + names)
            if ARGS.archives:
                self.validate("tests/cli archives", extra + ["-r", ARGS.archives])
            if ARGS.corpus and os.path.isdir(ARGS.corpus):
                self.validate("corpus", extra + ["-r", ARGS.corpus])
            gnu = [lib for folder in ARGS.gnu for lib in libraries(folder, 6 if ARGS.few else 40)]
            if gnu:
                self.validate("GNU libraries", extra + gnu)
            self.validate("a missing file", extra + ["list/nope.lib"])
            # Programs and DLLs: the listing's records of a PE image, and its error object.
            programs = [os.path.join(folder, name) for folder in ARGS.wine_dlls
                        for name in sorted(os.listdir(folder))[:4 if ARGS.few else 40]
                        if name.endswith((".exe", ".dll"))]
            if programs:
                put("list/mz-only.exe", b"MZ")
                self.validate("Wine's programs and DLLs", extra + programs + ["list/mz-only.exe"])
        self.assertSeen("kind:import", "kind:object", "kind:error", "symbol_bytes", "dll_bytes",
                        "ordinal", "hint=int", "hint=null", "parse_error=int", "parse_error=null",
                        "demangled=str", "demangled=null", "reason")
        if ARGS.gnu:
            self.assertSeen("format")


class Diff(SchemaCase):
    mode = "diff"

    def test_every_change_kind(self):
        old = [Import("Open"), Import("Gone"), Import("Hinted", hint=1), Import("Typed"),
               Import("Moved"), Import("ByName"), Import("Numbered", name_type=NAME_ORDINAL, hint=4),
               Import("?Draw@@YAXXZ", hint=2), OBJECT]
        new = [Import("Open"), Import("Hinted", hint=2), Import("Typed", type=1),
               Import("Moved", dll="other.dll"), Import("ByName", name_type=NAME_ORDINAL, hint=9),
               Import("Numbered", name_type=NAME_ORDINAL, hint=5), Import("New"),
               Import(b"N\xe9w"), Import("?Draw@@YAXXZ", hint=3, name_type=NAME_NOPREFIX)]
        put("diff/old/lib.lib", Library(old).bytes())
        put("diff/new/lib.lib", Library(new).bytes())
        put("diff/old/gone.lib", Library([Import("A")]).bytes())
        put("diff/new/came.lib", Library([Import("A")]).bytes())
        put("diff/old/cut.lib", Library([Import("A")]).bytes())
        put("diff/new/cut.lib", Library([Import("A")]).bytes()[:-3])
        for extra in [[], ["--demangle"], ["--ignore-hints"], ["--imports-only"]]:
            self.validate("two folders", ["--diff", "-r"] + extra + ["diff/old", "diff/new"])
            self.validate("two files", ["--diff"] + extra + ["diff/old/lib.lib", "diff/new/lib.lib"])
        corpus = libraries(ARGS.corpus, 0)
        for a, b in zip(corpus, corpus[1:]):
            self.validate("corpus pair", ["--diff", a, b])
        self.assertSeen("change:removed", "change:added", "change:changed", "old=null",
                        "new=null", "old=dict", "new=dict", "new.symbol_bytes",
                        "old.demangled=str", "incompatible=bool")


class Against(SchemaCase):
    mode = "against"

    def test_every_problem(self):
        if not ARGS.dlls:
            self.skipTest("no crafted DLLs")
        crafted = os.path.join(ARGS.dlls, "crafted")
        lib = put("against/widgets.lib", Library([
            Import("OpenWidget"), Import("Missing"), Import(b"Mis\xe9"),
            Import("_OpenWidget", name_type=NAME_ORDINAL, hint=5),
            Import("_Nameless", name_type=NAME_ORDINAL, hint=9),
            Import("Elsewhere", dll="nothere.dll"),
            Import("OpenWidget", machine=X64), Import("?Open@@YAXXZ"),
            Import("OpenWidget", name_type=5), OBJECT]).bytes())
        for extra in [[], ["--demangle"], ["--each-import"]]:
            self.validate("crafted", ["--against", os.path.join(crafted, "i386")] + extra + [lib])
            self.validate("both machines", ["--against", crafted] + extra + [lib])
            wine = [a for folder in ARGS.wine_dlls for a in ["--against", folder]]
            if wine:
                libs = [lib for folder in ARGS.wine_dlls for lib in libraries(folder, 4 if ARGS.few else 30)]
                gnu = [lib for folder in ARGS.gnu for lib in libraries(folder, 4 if ARGS.few else 30)]
                self.validate("Wine's libraries and DLLs", wine + extra + libs + gnu)
                if ARGS.corpus and os.path.isdir(ARGS.corpus):
                    self.validate("corpus", wine + extra + ["-r", ARGS.corpus])
        self.assertSeen("problem:not exported", "problem:other function", "problem:no DLL",
                        "problem:other machine", "problem:no import name", "against=null",
                        "against.machine", "exported_as=str", "exported_as=null",
                        "exported_ordinal=int", "import.demangled=str", "message",
                        "imports=int")


class Exports(SchemaCase):
    mode = "exports"

    def test_every_export_kind(self):
        put("exports/notadll.dll", b"MZ but no more")
        put("exports/text.dll", b"not an image at all")
        for extra in [[], ["--demangle"]]:
            if ARGS.dlls:
                self.validate("crafted", ["--exports", "-r"] + extra + [os.path.join(ARGS.dlls, "crafted")])
            for folder in ARGS.wine_dlls:
                if os.path.isdir(folder):
                    names = sorted(n for n in os.listdir(folder) if n.endswith(".dll"))
                    # msvcrt: data and C++ names; comctl32: exports by ordinal only; kernel32: forwards.
                    chosen = [n for n in names if n in ("msvcrt.dll", "comctl32.dll", "kernel32.dll")]
                    chosen += spread(names, 4 if ARGS.few else 30)
                    self.validate("Wine's DLLs", ["--exports"] + extra +
                                  [os.path.join(folder, n) for n in chosen])
            self.validate("not images", ["--exports"] + extra +
                          ["exports/notadll.dll", "exports/text.dll", "exports/nope.dll"])
        self.assertSeen("kind:export", "kind:error", "export_name=str", "export_name=null",
                        "rva=int", "rva=null", "forwarded_to=str", "forwarded_to=null",
                        "type=str", "type=null", "demangled=str", "demangled=null",
                        "parse_error=null")


class Snapshot(SchemaCase):
    mode = "snapshot"

    def test_every_object_kind(self):
        put("snapshot/notadll.dll", b"MZ but no more")
        put("snapshot/text.txt", b"not an image at all")
        paths = ["snapshot"]
        for folder in ARGS.wine_dlls:
            if os.path.isdir(folder):
                names = sorted(n for n in os.listdir(folder) if n.endswith(".dll"))
                # The schema's API sets; forwards, data, exports by ordinal only.
                chosen = [n for n in names if n in ("apisetschema.dll", "kernel32.dll",
                                                    "msvcrt.dll", "comctl32.dll")]
                paths += [os.path.join(folder, n) for n in chosen + spread(names, 4 if ARGS.few else 20)]
        if ARGS.dlls:
            paths.append(os.path.join(ARGS.dlls, "crafted", "i386"))
        self.validate("snapshot", ["--snapshot"] + paths, statuses=(0,), form=())
        self.assertSeen("kind:module", "kind:export", "kind:import", "kind:api-set",
                        "kind:snapshot-end", "error=str", "error=null", "machine=null",
                        "export_name=null", "rva=null", "forwarded_to=str", "type=null",
                        "ordinal", "hint", "importer=str")

if __name__ == "__main__":
    options = dump_options.parser()
    options.add_argument("--print-schemas", required=True)
    options.add_argument("--schemas", required=True)
    options.add_argument("--archives", default="")
    options.add_argument("--dlls", default="")
    options.add_argument("--corpus", default="")
    options.add_argument("--gnu", action="append", default=[])
    options.add_argument("--wine-dlls", action="append", default=[])
    options.add_argument("--few", action="store_true", help="a few libraries of each folder (under Wine)")
    ARGS, rest = dump_options.parse(options)
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)
    unittest.main(argv=[sys.argv[0]] + rest)
