#!/usr/bin/env python3
"""quenlark-dump --against with programs, end to end: the programs and DLLs
LLVM 19 linked (make_programs.py, run first in a fixture) checked as whole
loads against their planted folders, with the exact lines, the JSON (valid
under docs/schema/against.schema.json, with its chain, forwards and delay
mark), the TSV table of programs and the statuses; and every program of
Wine's x86-64 folder against that folder: each loads whole, as the model
walk over llvm-readobj's decoding of the imports finds (load_wine_tests).

    cli_loads_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR
                      --programs DIR --schemas DIR [--wine64 DIR --wine64-imports TSV]
"""

import base64
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
import dump_options  # noqa: E402
import subprocess  # noqa: E402

try:
    import jsonschema
except ImportError:  # Debian's python3-jsonschema (scripts/setup.sh)
    jsonschema = None

ARGS = None
MACHINES = {"x86-64": "i386", "i386": "x86-64"}  # each machine and the other one
DELAY = " (delay import: fails at the first call)"


def run(machine, *args):
    """(status, stdout lines, stderr) of quenlark-dump in the machine's folder."""
    done = subprocess.run(ARGS.emulator + [ARGS.dump] + list(args),
                          cwd=os.path.join(ARGS.programs, machine),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    out, err = done.stdout, done.stderr
    if ARGS.emulator:  # a Windows console stream ends lines in CR LF
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    return done.returncode, out.decode(errors="surrogateescape"), err.decode(errors="replace")


def p(*parts):
    """A path as quenlark-dump shows one it was given as PARTS joined."""
    return ("\\" if ARGS.emulator else "/").join(parts)


def against(folders):
    words = []
    for folder in folders:
        words += ["--against", folder]
    return words


def cases(machine):
    """(label, program, folders, status, lines): each case's text lines by the
    rules of a whole load, in the fixture's folders."""
    other = MACHINES[machine]
    prog = lambda name: p("programs", name + ".exe")  # noqa: E731
    return [
        ("loads whole: forwards by name and ordinal, an API set, a delay import, a DLL's own "
         "import", "whole", ["dlls"], 0, []),
        ("another machine's DLL ahead of the right one is passed over", "whole", ["other", "dlls"],
         0, []),
        ("another machine's DLL alone", "base_only", ["other"], 12,
         [f"[import] [name] [0] BaseOne (base.dll): no {machine} DLL named base.dll given "
          f"({p('other', 'base.dll')} is {other})"]),
        ("a DLL that lacks the name", "missing_name", ["dlls"], 12,
         [f"[import] [name] [0] NotInBase (base.dll): not exported by {p('dlls', 'base.dll')}"]),
        ("a DLL missing from the set", "missing_dll", ["dlls"], 4,
         ["[import] [name] [0] Thing (nowhere.dll): no DLL named nowhere.dll given"]),
        ("a forward target that lacks its name", "forward_gone", ["dlls"], 12,
         [f"[import] [name] [0] Gone (fwd.dll): not exported by {p('dlls', 'base.dll')}, "
          "forwarded through base.Missing"]),
        ("a forward's DLL missing", "forward_nowhere", ["dlls"], 4,
         ["[import] [name] [0] ToNowhere (fwd.dll): no DLL named nowhere.dll given, "
          "forwarded through nowhere.Thing"]),
        ("a forward loop", "forward_loop", ["dlls"], 12,
         [f"[import] [name] [0] LoopA (fwd.dll): forward loop: the forwards come back to "
          f"{p('dlls', 'fwd.dll')}, forwarded through loop.LoopB > fwd.LoopA"]),
        ("a delay import that is not exported", "delay_missing", ["dlls"], 12,
         [f"[delay] [name] [0] LazyMissing (lazy.dll): not exported by {p('dlls', 'lazy.dll')}"
          + DELAY]),
        ("a DLL's own import that is not exported", "in_chain", ["dlls"], 12,
         [f"[import] [name] [0] NotInBase (base.dll): not exported by {p('dlls', 'base.dll')}, "
          f"in {prog('in_chain')} > {p('dlls', 'broken.dll')}"]),
        ("a DLL loaded only by a delay import: its problems fail at the first call",
         "delay_chain", ["dlls"], 12,
         [f"[import] [name] [0] NotInBase (base.dll): not exported by {p('dlls', 'base.dll')}, "
          f"in {prog('delay_chain')} > {p('dlls', 'lazybroken.dll')}" + DELAY]),
        ("an API set's host that lacks the name", "api_missing", ["dlls"], 12,
         [f"[import] [name] [0] DemoGone (api-ms-win-core-file-l1-2-0.dll): not exported by "
          f"{p('dlls', 'kernelbase.dll')} (the host of API set api-ms-win-core-file-l1-2-0.dll)"]),
        ("an API set the schema does not know", "api_unknown", ["dlls"], 4,
         ["[import] [name] [0] NoThing (api-ms-win-core-nothing-l1-1-0.dll): no DLL for API set "
          "api-ms-win-core-nothing-l1-1-0.dll: the schema gives it no host"]),
    ]


def validator():
    with open(os.path.join(ARGS.schemas, "against.schema.json"), encoding="utf-8") as f:
        return jsonschema.Draft202012Validator(json.load(f))


class ProgramLoads(unittest.TestCase):
    def test_lines_and_statuses(self):
        for machine in MACHINES:
            for label, program, folders, status, lines in cases(machine):
                with self.subTest(machine=machine, case=label):
                    got, out, err = run(machine, *against(folders), p("programs", program + ".exe"))
                    self.assertEqual((got, out.splitlines()), (status, lines), err)

    def test_json(self):
        """Each problem's object: valid under the schema, its chain from the
        program, its forwards and delay mark, its import the importing module's."""
        check = validator() if jsonschema else None
        for machine in MACHINES:
            for label, program, folders, status, lines in cases(machine):
                with self.subTest(machine=machine, case=label):
                    name = p("programs", program + ".exe")
                    got, out, err = run(machine, "--json", *against(folders), name)
                    self.assertEqual(got, status, err)
                    objects = [json.loads(line) for line in out.splitlines()]
                    self.assertEqual(len(objects), len(lines))
                    for problem, line in zip(objects, lines):
                        if check:
                            check.validate(problem)
                        self.assertEqual(problem["chain"][0], name)
                        self.assertEqual(problem["import"]["file"], problem["chain"][-1])
                        self.assertEqual(problem["delay"], line.endswith(DELAY))
                        self.assertIn(problem["message"], line)
                        forwarded = line.partition(", forwarded through ")[2].split(",")[0]
                        forwarded = forwarded.removesuffix(DELAY)
                        self.assertEqual(problem["forwarded"],
                                         forwarded.split(" > ") if forwarded else [])
                        self.assertEqual(problem["import"]["line"], line.split("): ")[0] + ")")

    def test_json_fields_of_each_kind(self):
        """The fields the lines do not show, from the fixture's rules."""
        machine = "x86-64"
        rows = [
            # program, problem, against's file and machine, api_set
            ("base_only", ["other"], "other machine", p("other", "base.dll"), "i386", None),
            ("missing_dll", ["dlls"], "no DLL", None, None, None),
            ("forward_loop", ["dlls"], "forward loop", p("dlls", "fwd.dll"), "x86-64", None),
            ("api_missing", ["dlls"], "not exported", p("dlls", "kernelbase.dll"), "x86-64",
             "api-ms-win-core-file-l1-2-0.dll"),
            ("api_unknown", ["dlls"], "no DLL", None, None, "api-ms-win-core-nothing-l1-1-0.dll"),
        ]
        for program, folders, word, file, dll_machine, api_set in rows:
            with self.subTest(program):
                _, out, _ = run(machine, "--json", *against(folders),
                                p("programs", program + ".exe"))
                problem = json.loads(out)
                self.assertEqual(problem["problem"], word)
                self.assertEqual(problem["against"],
                                 {"file": file, "machine": dll_machine} if file else None)
                self.assertEqual(problem["api_set"], api_set)
                self.assertEqual(problem["import"]["machine"], machine)

    def test_several_programs_in_one_run(self):
        """Each program's lines in input order, named with -H; the worst status."""
        machine = "i386"
        programs = [p("programs", n + ".exe") for n in ("missing_dll", "whole", "missing_name")]
        got, out, _ = run(machine, "-H", "--against", "dlls", *programs)
        self.assertEqual(got, 12)
        self.assertEqual(out.splitlines(), [
            f"{programs[0]}:[import] [name] [0] Thing (nowhere.dll): no DLL named nowhere.dll given",
            f"{programs[2]}:[import] [name] [0] NotInBase (base.dll): not exported by "
            f"{p('dlls', 'base.dll')}",
        ])
        got, _, _ = run(machine, "--against", "dlls", programs[0], programs[1])
        self.assertEqual(got, 4)

    def test_programs_of_two_machines_in_one_run(self):
        """Each program's DLLs are found for its own machine, whatever another
        program of the run found under the same name before it."""
        x64 = p(os.pardir, "x86-64")
        got, out, _ = run("i386", "-j", "1", "--against", p(x64, "dlls"),
                          p(x64, "programs", "whole.exe"), p("programs", "base_only.exe"))
        self.assertEqual((got, out.splitlines()), (12, [
            f"{p('programs', 'base_only.exe')}:[import] [name] [0] BaseOne (base.dll): no i386 DLL "
            f"named base.dll given ({p(x64, 'dlls', 'base.dll')} is x86-64)"]))

    def test_a_dll_as_the_program(self):
        got, out, _ = run("x86-64", "--against", "dlls", p("dlls", "broken.dll"))
        self.assertEqual((got, out.splitlines()), (12, [
            f"[import] [name] [0] NotInBase (base.dll): not exported by {p('dlls', 'base.dll')}"]))

    def test_tsv_table_of_programs(self):
        """Programs have a table of their own: the library table's columns,
        then chain, forwarded (joined by "\\|"), delay and api_set."""
        got, out, _ = run("x86-64", "--tsv", "--against", "dlls", p("programs", "forward_loop.exe"),
                          p("programs", "delay_missing.exe"))
        self.assertEqual(got, 12)
        header, *rows = out.splitlines()
        names = header.split("\t")
        self.assertEqual(names[:2], ["problem", "message"])
        self.assertEqual(names[-4:], ["chain", "forwarded", "delay", "api_set"])
        cells = [dict(zip(names, row.split("\t"))) for row in rows]
        self.assertTrue(all(len(row.split("\t")) == len(names) for row in rows))
        self.assertEqual([c["forwarded"] for c in cells], ["loop.LoopB\\|fwd.LoopA", ""])
        self.assertEqual([c["delay"] for c in cells], ["false", "true"])
        # A cell's bytes escaped as every cell's: Windows paths' backslashes doubled.
        escaped = lambda text: text.replace("\\", "\\\\")  # noqa: E731
        self.assertEqual([c["chain"] for c in cells],
                         [escaped(p("programs", "forward_loop.exe")),
                          escaped(p("programs", "delay_missing.exe"))])

    def test_tsv_mixed_is_refused(self):
        """One header for both kinds of input cannot be: a usage error, nothing read."""
        library = os.path.join(ARGS.workdir, "empty.lib")
        with open(library, "wb") as f:
            f.write(b"!<arch>\n")
        got, out, err = run("x86-64", "--tsv", "--against", "dlls", p("programs", "whole.exe"),
                            library)
        self.assertEqual((got, out), (2, ""))
        self.assertIn("programs and libraries", err)
        # Without --tsv they mix: the library's output as before, the program's lines after it.
        got, out, _ = run("x86-64", "--against", "dlls", library, p("programs", "missing_dll.exe"))
        self.assertEqual((got, out.splitlines()), (4, [
            f"{p('programs', 'missing_dll.exe')}:[import] [name] [0] Thing (nowhere.dll): no DLL "
            "named nowhere.dll given"]))

    def test_a_chain_that_is_no_utf8(self):
        """A program whose name is no UTF-8: its chain is null, every item's
        base64 in chain_bytes, and the import's file in file_bytes."""
        if ARGS.emulator:
            self.skipTest("a Windows program is given its arguments as Unicode text")
        source = os.path.join(ARGS.programs, "x86-64", "programs", "missing_dll.exe")
        name = os.path.join(os.fsencode(ARGS.workdir), b"prog\xff.exe")
        with open(source, "rb") as f, open(name, "wb") as out:
            out.write(f.read())
        got, out, _ = run("x86-64", "--json", "--against", "dlls", name)
        self.assertEqual(got, 4)
        problem = json.loads(out)
        if jsonschema:
            validator().validate(problem)
        self.assertIsNone(problem["chain"])
        self.assertEqual(problem["chain_bytes"], [base64.b64encode(name).decode()])
        self.assertEqual(problem["import"]["file_bytes"], base64.b64encode(name).decode())

    def test_damaged_program_is_not_read(self):
        """A PE image cut short inside its import table: status 1, named."""
        with open(os.path.join(ARGS.programs, "x86-64", "programs", "whole.exe"), "rb") as f:
            data = f.read()
        cut = os.path.join(ARGS.workdir, "cut.exe")
        with open(cut, "wb") as f:
            f.write(data[:1024])
        got, out, err = run("x86-64", "--against", "dlls", cut)
        self.assertEqual((got, out), (1, ""))
        self.assertIn("not checked", err)


class WinePrograms(unittest.TestCase):
    def test_every_wine_program_loads_whole(self):
        """The model (every file llvm-readobj reads as a PE image, walked over
        its decoding) finds no problem: neither may the CLI."""
        if not ARGS.wine64:
            self.skipTest("no Wine folder given")
        names = []
        with open(ARGS.wine64_imports, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if fields[1:] == ["-", "-", "-"]:
                    names.append(fields[0])
        files = [os.path.join(ARGS.wine64, n) for n in names]
        got, out, err = run("x86-64", "--against", ARGS.wine64, *files)
        self.assertGreater(len(files), 600)
        self.assertEqual((got, out), (0, ""), err[:2000])
        self.assertRegex(err, r" 0 not exported, 0 DLLs not found\n$")


def main():
    global ARGS
    options = dump_options.parser()
    options.add_argument("--programs", required=True, help="the folder make_programs.py wrote")
    options.add_argument("--schemas", required=True)
    options.add_argument("--wine64", default="")
    options.add_argument("--wine64-imports", default="")
    ARGS, rest = dump_options.parse(options)
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
