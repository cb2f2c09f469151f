#!/usr/bin/env python3
"""Times quenlark-dump listing programs and DLLs: every import and delay import
of all Wine's x86-64 PE files in one run (default -j, -j 1, and --json),
against llvm-readobj-19 --coff-imports over the same files in one run.

    programs_bench.py --dump build/bench-native/cli/quenlark-dump

1. Checks first that quenlark-dump's lines and llvm-readobj's list the same
   imports of every file (table, DLL, name or none, hint or ordinal, in the same
   order): a fast wrong answer is no answer.
2. Times them in one hyperfine run (30 runs after 3 warm-ups; medians), output
   to /dev/null.

Prints Markdown tables, and whether the target (at least 5 times faster, with
the default -j) is met; exits 1 if it is not. Run by hand: it is no test.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, ms, print_machine, require  # noqa: E402
from pe_imports_bench import READOBJ, WINE64, hyperfine, pe_files, readobj_imports  # noqa: E402

LINE = re.compile(r"^\[(import|delay)\] \[(?:name|ordinal)\] \[([0-9a-f]+)\] (.*) \((.*)\)$")


def dump_imports(dump, files):
    """quenlark-dump -H's lines, by file: (table, DLL, name, number)."""
    text = subprocess.run([dump, "-H"] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    listed = {path: [] for path in files}
    for line in text.split("\n"):
        if not line:
            continue
        path = next((p for p in (line[:line.find(":[")],) if p in listed), None)
        shape = LINE.match(line[len(path) + 1:]) if path else None
        if not shape:
            sys.exit("bench: a line not of the listing's shape: " + line)
        listed[path].append((shape.group(1), shape.group(4), shape.group(3),
                             int(shape.group(2), 16)))
    return listed


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True, help="quenlark-dump")
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("programs_bench", ["hyperfine", READOBJ])

    files = pe_files(args.folder)
    ours = dump_imports(args.dump, files)
    theirs = readobj_imports(files)
    differ = [f for f in files if ours.get(f) != theirs.get(f, [])]
    if differ:
        sys.exit("bench: quenlark-dump and %s differ on %d files, first %s" %
                 (READOBJ, len(differ), differ[0]))
    count = sum(len(v) for v in theirs.values())

    print("# quenlark-dump on programs and DLLs against %s --coff-imports\n" % READOBJ)
    print_machine()
    print("Files: %d PE files of %s (%d imports and delay imports, the same in both listings)\n" %
          (len(files), args.folder, count))
    paths = " ".join(files)
    names = ["quenlark-dump (default -j)", "quenlark-dump -j 1", "quenlark-dump --json",
             READOBJ + " --coff-imports"]
    commands = ["%s %s" % (args.dump, paths), "%s -j 1 %s" % (args.dump, paths),
                "%s --json %s" % (args.dump, paths), "%s --coff-imports %s" % (READOBJ, paths)]
    results = hyperfine(commands, names, args.runs, 3)
    readobj = results[3][0]
    print("| command | median | CPU (mean) | times faster than %s |" % READOBJ)
    print("|---|---:|---:|---:|")
    for name, (median, cpu) in zip(names, results):
        print("| %s | %s | %s | %.1f |" % (name, ms(median), ms(cpu), readobj / median))
    print()
    targets = Targets()
    targets("the listing (default -j) at least 5 times faster than %s (%.1f)" %
            (READOBJ, readobj / results[0][0]), readobj / results[0][0] >= 5)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
