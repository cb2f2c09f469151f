#!/usr/bin/env python3
"""Times the import reader: every import and delay import of all Wine's x86-64
PE files listed in one run, against llvm-readobj-19 --coff-imports over the
same files in one run.

    pe_imports_bench.py --lister build/bench-native/bench/bench_pe_imports

1. Checks first that the lister and llvm-readobj list the same imports of every
   file (DLL, name or none, hint or ordinal, in the same order): a fast wrong
   answer is no answer.
2. The lister on one thread and on --jobs threads (files taken in turn, the
   listing in file order, as quenlark-dump's jobs go), and llvm-readobj, in one
   hyperfine run (30 runs after 3 warm-ups; medians), output to /dev/null;
   beside them the floor: each file opened, its first 64 bytes read through
   the project's stream (its first fill, 64 KiB) and closed, nothing else.

Prints Markdown tables, and whether the target (at least 5 times faster) is
met; exits 1 if it is not. Run by hand: it is no test.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "support"))
from cli_bench import Targets, hyperfine_named, print_machine, print_speeds, require  # noqa: E402
import readobj  # noqa: E402  (llvm-readobj's imports, as the tests read them)

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
READOBJ = "llvm-readobj-19"


def pe_files(folder):
    """Every file of the folder with an MZ header and a PE signature, by name."""
    return [str(path) for path in sorted(pathlib.Path(folder).iterdir())
            if path.is_file() and readobj.is_pe(path)]


def readobj_imports(files):
    """llvm-readobj's imports of each file: (table, DLL, name, number)."""
    text = subprocess.run([READOBJ, "--coff-imports"] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    return {path: imports for path, (_, imports) in readobj.pe_imports(text).items()}


# A listing's line of an import: [TABLE] [NAME TYPE] [NUMBER] NAME (DLL).
LINE = re.compile(r"^\[(import|delay)\] \[(?:name|ordinal)\] \[([0-9a-f]+)\] (.*) \((.*)\)$")


def listed_import(line, who):
    """(table, DLL, name, number) of a listing's line, as readobj_imports gives them."""
    shape = LINE.match(line)
    if not shape:
        sys.exit("bench: %s's line is not of the listing's shape: %s" % (who, line))
    return (shape.group(1), shape.group(4), shape.group(3), int(shape.group(2), 16))


def lister_imports(lister, files):
    text = subprocess.run([lister] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    listed = {}
    imports = None
    for line in text.split("\n"):
        if line.startswith("File: "):
            imports = listed.setdefault(line[len("File: "):], [])
        elif line:
            imports.append(listed_import(line, "the lister"))
    return listed


def same_imports(ours, who, files, folder, title):
    """Ends the benchmark unless `ours` (by file) are llvm-readobj's imports of
    `files` (a fast wrong answer is no answer); then the report's head: `title`,
    the machine, the files of `folder` and their count of imports."""
    theirs = readobj_imports(files)
    differ = [f for f in files if ours.get(f) != theirs.get(f)]
    if differ:
        sys.exit("bench: %s and %s differ on %d files, first %s" %
                 (who, READOBJ, len(differ), differ[0]))
    print("# %s against %s --coff-imports\n" % (title, READOBJ))
    print_machine()
    print("Files: %d PE files of %s (%d imports and delay imports, the same in both listings)\n" %
          (len(files), folder, sum(len(v) for v in theirs.values())))


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--lister", required=True, help="bench_pe_imports")
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--jobs", type=int, default=4)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("pe_imports_bench", ["hyperfine", READOBJ])

    files = pe_files(args.folder)
    same_imports(lister_imports(args.lister, files), "the lister", files, args.folder,
                 "The import reader")
    paths = " ".join(files)
    names = ["import reader, 1 thread", "import reader, %d threads" % args.jobs,
             READOBJ + " --coff-imports", "floor: open, first fill, close (1 thread)"]
    commands = ["%s %s" % (args.lister, paths), "%s -j %d %s" % (args.lister, args.jobs, paths),
                "%s --coff-imports %s" % (READOBJ, paths), "%s --floor %s" % (args.lister, paths)]
    results = hyperfine_named(names, commands, args.runs, 3)
    readobj_median = print_speeds(names, results, 2, READOBJ)
    targets = Targets()
    targets("the listing at least 5 times faster than %s, on one thread (%.1f)" %
            (READOBJ, readobj_median / results[0][0]), readobj_median / results[0][0] >= 5)
    targets("the listing at least 5 times faster than %s, on %d threads (%.1f)" %
            (READOBJ, args.jobs, readobj_median / results[1][0]), readobj_median / results[1][0] >= 5)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
