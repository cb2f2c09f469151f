#!/usr/bin/env python3
"""Times quenlark-dump --against with programs: the whole load of every PE
file of Wine's x86-64 folder checked against that folder, against listing
the same files' imports.

    load_bench.py --dump build/bench-native/cli/quenlark-dump
                  --lister build/bench-native/bench/bench_pe_imports

1. Checks first that every file loads whole there (status 0, no line): a
   fast wrong answer is no answer.
2. The check and the listing, in one hyperfine run (30 runs after 3 warm-ups;
   medians), on 1 thread, on --jobs and on the default threads: the listing
   is quenlark-dump's own of the same files (every import and delay import,
   one line each), and beside it the import reader's alone (bench_pe_imports).
3. How often each file is opened by the check (strace), the programs given
   through links in a folder of their own so that a file's opening as a
   program and as a DLL are told apart: each DLL once, however many programs
   load it.

Prints Markdown tables, and whether the targets are met (the check at most 3
times the listing; each DLL opened once); exits 1 if one is not. Run by hand:
it is no test.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, ms, print_machine, require  # noqa: E402
from cli_bench import hyperfine_named  # noqa: E402
from pe_imports_bench import pe_files  # noqa: E402

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def openings(command, folder):
    """{file below `folder`: times opened} while `command` runs, by strace."""
    with tempfile.NamedTemporaryFile(suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", log.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        opened = collections.Counter()
        for line in open(log.name, errors="replace"):
            match = re.search(r'openat\(AT_FDCWD, "(%s/[^"]*)"' % re.escape(folder), line)
            if match:
                opened[match.group(1)] += 1
    return opened


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--lister", required=True, help="bench_pe_imports")
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--jobs", type=int, default=4)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("load_bench", ["hyperfine", "strace"])

    files = pe_files(args.folder)
    done = subprocess.run([args.dump, "--against", args.folder] + files,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0 or done.stdout:
        sys.exit("bench: not every file loads whole (status %d): %s" %
                 (done.returncode, (done.stdout or done.stderr)[:400].decode("latin-1")))
    summary = done.stderr.decode("latin-1").strip().splitlines()[-1]

    print("# Whole loads against listing the imports\n")
    print_machine()
    print("Programs: the %d PE files of %s, each against that folder; every one loads whole "
          "(%s).\n" % (len(files), args.folder, summary))
    paths = " ".join(files)
    check = "%s --against %s" % (args.dump, args.folder)
    names = ["whole loads, 1 thread", "whole loads, %d threads" % args.jobs,
             "whole loads, default threads",
             "quenlark-dump listing them, 1 thread",
             "quenlark-dump listing them, %d threads" % args.jobs,
             "quenlark-dump listing them, default threads",
             "bench_pe_imports, 1 thread", "bench_pe_imports, %d threads" % args.jobs]
    commands = ["%s -j 1 %s" % (check, paths), "%s -j %d %s" % (check, args.jobs, paths),
                "%s %s" % (check, paths),
                "%s -j 1 %s" % (args.dump, paths), "%s -j %d %s" % (args.dump, args.jobs, paths),
                "%s %s" % (args.dump, paths),
                "%s %s" % (args.lister, paths), "%s -j %d %s" % (args.lister, args.jobs, paths)]
    results = hyperfine_named(names, commands, args.runs, 3)
    listing = results[3][0]
    print("| command | median | CPU (mean) | times quenlark-dump's 1-thread listing |")
    print("|---|---:|---:|---:|")
    for name, (median, cpu) in zip(names, results):
        print("| %s | %s | %s | %.2f |" % (name, ms(median), ms(cpu), median / listing))
    print()

    with tempfile.TemporaryDirectory() as links:
        programs = []
        for path in files:
            link = os.path.join(links, os.path.basename(path))
            os.symlink(path, link)
            programs.append(link)
        opened = openings([args.dump, "--against", args.folder] + programs, args.folder)
    schema = os.path.join(args.folder, "apisetschema.dll")
    dlls = {path: count for path, count in opened.items() if path != schema}
    most = max(dlls.values()) if dlls else 0
    print("Openings of the folder's files by the check: %d files opened as DLLs, %d openings "
          "in all, at most %d per file; %s %d times (its exports and its schema).\n" %
          (len(dlls), sum(dlls.values()), most, schema, opened.get(schema, 0)))

    targets = Targets()
    ratio1 = results[0][0] / listing
    targets("whole loads at most 3 times the listing, 1 thread each (%.2f)" % ratio1, ratio1 <= 3)
    ratio = results[1][0] / results[4][0]
    targets("whole loads at most 3 times the listing, %d threads each (%.2f)" % (args.jobs, ratio),
            ratio <= 3)
    ratio = results[2][0] / results[5][0]
    targets("whole loads at most 3 times the listing, default threads each (%.2f)" % ratio,
            ratio <= 3)
    targets("each DLL opened once, however many programs load it (at most %d)" % most, most <= 1)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
