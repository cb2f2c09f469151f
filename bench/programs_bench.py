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
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, hyperfine_named, print_speeds, require  # noqa: E402
from pe_imports_bench import READOBJ, WINE64, listed_import, pe_files, same_imports  # noqa: E402


def dump_imports(dump, files):
    """quenlark-dump -H's lines, by file: (table, DLL, name, number)."""
    text = subprocess.run([dump, "-H"] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    listed = {path: [] for path in files}
    for line in text.split("\n"):
        if not line:
            continue
        path = next((p for p in (line[:line.find(":[")],) if p in listed), None)
        if not path:
            sys.exit("bench: a line of no file given: " + line)
        listed[path].append(listed_import(line[len(path) + 1:], "quenlark-dump"))
    return listed


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True, help="quenlark-dump")
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("programs_bench", ["hyperfine", READOBJ])

    files = pe_files(args.folder)
    same_imports(dump_imports(args.dump, files), "quenlark-dump", files, args.folder,
                 "quenlark-dump on programs and DLLs")
    paths = " ".join(files)
    names = ["quenlark-dump (default -j)", "quenlark-dump -j 1", "quenlark-dump --json",
             READOBJ + " --coff-imports"]
    commands = ["%s %s" % (args.dump, paths), "%s -j 1 %s" % (args.dump, paths),
                "%s --json %s" % (args.dump, paths), "%s --coff-imports %s" % (READOBJ, paths)]
    results = hyperfine_named(names, commands, args.runs, 3)
    readobj = print_speeds(names, results, 3, READOBJ)
    targets = Targets()
    targets("the listing (default -j) at least 5 times faster than %s (%.1f)" %
            (READOBJ, readobj / results[0][0]), readobj / results[0][0] >= 5)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
