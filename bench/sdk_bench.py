#!/usr/bin/env python3
"""Times quenlark-dump -r on an SDK-like tree against llvm-nm on the same files.

    sdk_bench.py --dump build/bench-native/cli/quenlark-dump --tree build/bench/sdk-tree

gen_sdk_tree.py writes the tree. quenlark-dump walks it (-r; text and --json,
on 1 and 2 threads); llvm-nm-19 is given the same files, in the same order, in
one process; bench_read_floor, when given, only opens, sizes, reads and closes
the same files. All are timed in one hyperfine run (so they meet the same load),
output to /dev/null; GNU time -v gives the peak resident set. Also runs
bench_json_cost when given. Prints Markdown; exits 1 when a target is missed.
Run by hand: it is no test.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import (Targets, hyperfine, load_average, peak_rss_kib,  # noqa: E402
                       print_machine, require)


def library_files(tree):
    """What quenlark-dump -r visits: files ending in .lib (any case), symbolic links
    to folders not followed, in byte order of the whole path."""
    found = []
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            if name.lower().endswith(".lib") and os.path.isfile(path):
                found.append(path)
    return sorted(found, key=os.fsencode)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--json-cost", help="bench_json_cost, to run on the same tree")
    parser.add_argument("--read-floor", help="bench_read_floor, timed with the others")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--rss-runs", type=int, default=3)
    args = parser.parse_args()
    require("sdk_bench", ["llvm-nm-19", "hyperfine"])

    files = library_files(args.tree)
    listed = subprocess.run([args.dump, "-r", args.tree], stdout=subprocess.PIPE, check=True).stdout
    members = listed.count(b"\n")
    visited = []
    for line in listed.splitlines():
        path = line.split(b":[", 1)[0]
        if not visited or visited[-1] != path:
            visited.append(path)
    if [os.fsencode(f) for f in files if os.path.getsize(f) > 0] != visited:
        sys.exit("sdk_bench: quenlark-dump -r visits other files than os.walk finds")

    print_machine()
    print("Tree: %s: %d libraries, %d members, %.1f MiB; hyperfine: %d runs after %d warm-ups,"
          " output to /dev/null; peak RSS: GNU time -v, the largest of %d runs."
          % (args.tree, len(files), members, sum(os.path.getsize(f) for f in files) / 1048576,
             args.runs, args.warmup, args.rss_runs))
    print()

    commands = [
        ("quenlark-dump -r, text, -j 1", [args.dump, "-r", "-j", "1", args.tree]),
        ("quenlark-dump -r, text, -j 2", [args.dump, "-r", "-j", "2", args.tree]),
        ("quenlark-dump -r, --json, -j 1", [args.dump, "-r", "--json", "-j", "1", args.tree]),
        ("quenlark-dump -r, --json, -j 2", [args.dump, "-r", "--json", "-j", "2", args.tree]),
        ("llvm-nm-19 (the same files, one process)", ["llvm-nm-19"] + files),
    ]
    if args.read_floor:
        commands.append(("reading the same files and nothing else", [args.read_floor] + files))
    times = hyperfine([c for _, c in commands], args.runs, args.warmup)
    rss = [peak_rss_kib(c, args.rss_runs) for _, c in commands]
    nm = times[4][0]
    print("| command | median ms | mean ms | llvm-nm / it | peak RSS MiB |")
    print("|---|---:|---:|---:|---:|")
    for (label, _), (median, mean), kib in zip(commands, times, rss):
        print("| %s | %.1f | %.1f | %.1f× | %.1f |" % (label, median * 1000, mean * 1000,
                                                     nm / median, kib / 1024))
    print()

    target = Targets()
    target("text, -j 1: llvm-nm / quenlark-dump = %.1f (at least 10)" % (nm / times[0][0]),
           nm / times[0][0] >= 10)
    target("text, -j 2: llvm-nm / quenlark-dump = %.1f (at least 10)" % (nm / times[1][0]),
           nm / times[1][0] >= 10)
    for i in range(4):
        target("%s: peak RSS %.1f MiB (under 16)" % (commands[i][0], rss[i] / 1024),
               rss[i] < 16 * 1024)
    target("text: -j 2 / -j 1 = %.2f (under 1)" % (times[1][0] / times[0][0]),
           times[1][0] < times[0][0])
    target("--json: -j 2 / -j 1 = %.2f (under 1)" % (times[3][0] / times[2][0]),
           times[3][0] < times[2][0])
    print()
    if args.json_cost:
        print("JSON writing, nlohmann-json against our own writer (bench_json_cost, one thread):")
        print()
        done = subprocess.run([args.json_cost, args.tree], stdout=subprocess.PIPE, text=True)
        print(done.stdout)
        target.ok = target.ok and done.returncode == 0
    print("Load average at end: " + load_average())
    return 0 if target.ok else 1


if __name__ == "__main__":
    sys.exit(main())
