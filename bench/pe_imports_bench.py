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
import json
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, ms, print_machine, require  # noqa: E402

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
READOBJ = "llvm-readobj-19"


def pe_files(folder):
    """Every file of the folder with an MZ header and a PE signature, by name."""
    found = []
    for path in sorted(pathlib.Path(folder).iterdir()):
        if not path.is_file():
            continue
        with path.open("rb") as f:
            dos = f.read(0x40)
            if len(dos) < 0x40 or dos[:2] != b"MZ":
                continue
            f.seek(struct.unpack_from("<I", dos, 0x3C)[0])
            if f.read(4) == b"PE\0\0":
                found.append(str(path))
    return found


def readobj_imports(files):
    text = subprocess.run([READOBJ, "--coff-imports"] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    listed = {}
    for block in re.split(r"^File: ", text, flags=re.M)[1:]:
        lines = block.split("\n")
        imports = listed.setdefault(lines[0], [])
        table = dll = None
        for line in lines[1:]:
            if line in ("Import {", "DelayImport {"):
                table = "import" if line == "Import {" else "delay"
            elif line.startswith("  Name: "):
                dll = line[len("  Name: "):]
            else:
                symbol = re.match(r"^ *Symbol: (.*) \((\d+)\)$", line)
                if symbol:
                    imports.append((table, dll, symbol.group(1), int(symbol.group(2))))
    return listed


def lister_imports(lister, files):
    text = subprocess.run([lister] + files, check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    listed = {}
    imports = None
    for line in text.split("\n"):
        if line.startswith("File: "):
            imports = listed.setdefault(line[len("File: "):], [])
        elif line:
            shape = re.match(r"^\[(import|delay)\] \[(?:name|ordinal)\] \[([0-9a-f]+)\] (.*) \((.*)\)$",
                             line)
            if not shape:
                sys.exit("bench: the lister's line is not of the listing's shape: " + line)
            imports.append((shape.group(1), shape.group(4), shape.group(3), int(shape.group(2), 16)))
    return listed


def hyperfine(commands, names, runs, warmup):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "--style", "none", "-N", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out.name]
        for name, command in zip(names, commands):
            argv += ["-n", name, command]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--lister", required=True, help="bench_pe_imports")
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--jobs", type=int, default=4)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("pe_imports_bench", ["hyperfine", READOBJ])

    files = pe_files(args.folder)
    ours = lister_imports(args.lister, files)
    theirs = readobj_imports(files)
    differ = [f for f in files if ours.get(f) != theirs.get(f)]
    if differ:
        sys.exit("bench: the lister and %s differ on %d files, first %s" %
                 (READOBJ, len(differ), differ[0]))
    count = sum(len(v) for v in theirs.values())

    print("# The import reader against %s --coff-imports\n" % READOBJ)
    print_machine()
    print("Files: %d PE files of %s (%d imports and delay imports, the same in both listings)\n" %
          (len(files), args.folder, count))
    paths = " ".join(files)
    names = ["import reader, 1 thread", "import reader, %d threads" % args.jobs,
             READOBJ + " --coff-imports", "floor: open, first fill, close (1 thread)"]
    commands = ["%s %s" % (args.lister, paths), "%s -j %d %s" % (args.lister, args.jobs, paths),
                "%s --coff-imports %s" % (READOBJ, paths), "%s --floor %s" % (args.lister, paths)]
    results = hyperfine(commands, names, args.runs, 3)
    readobj = results[2][0]
    print("| command | median | CPU (mean) | times faster than %s |" % READOBJ)
    print("|---|---:|---:|---:|")
    for name, (median, cpu) in zip(names, results):
        print("| %s | %s | %s | %.1f |" % (name, ms(median), ms(cpu), readobj / median))
    print()
    targets = Targets()
    targets("the listing at least 5 times faster than %s, on one thread (%.1f)" %
            (READOBJ, readobj / results[0][0]), readobj / results[0][0] >= 5)
    targets("the listing at least 5 times faster than %s, on %d threads (%.1f)" %
            (READOBJ, args.jobs, readobj / results[1][0]), readobj / results[1][0] >= 5)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
