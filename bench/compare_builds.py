#!/usr/bin/env python3
"""Times two builds of quenlark-dump on the same workloads, side by side.

    compare_builds.py --before OLD/quenlark-dump --after NEW/quenlark-dump \
                      --libs build/bench/libs --tree build/bench/sdk-tree

For a change meant to leave the speed alone (a refactoring): each workload's
two commands run in one hyperfine run, alternating, so that both meet the same
load on a shared machine; the runs are repeated in rounds and the ratio of each
round's medians is kept. The workloads are the ones the other benchmarks time:
the 60,000-member listing, the SDK tree, GNU --find over mingw-w64's folder,
the 60,000-member --diff, --against over mingw-w64's folder and --demangle.
Prints Markdown. Run by hand: it is no test.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

MINGW = "/usr/x86_64-w64-mingw32/lib"
WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def workloads(libs, tree, next_lib):
    big = os.path.join(libs, "x86-64-60000.lib")
    rows = [
        ("listing, 60,000 members", [big]),
        ("--json, 60,000 members", ["--json", big]),
        ("--tsv, 60,000 members", ["--tsv", big]),
        ("-r, the SDK tree", ["-r", tree]),
        ("-r --json, the SDK tree", ["-r", "--json", tree]),
        ("-r --find CreateFileW, mingw-w64", ["-r", "--find", "CreateFileW", MINGW]),
        ("--against Wine, mingw-w64", ["-r", "--against", WINE, MINGW]),
        ("--demangle, 60,000 members", ["--demangle", big]),
    ]
    if next_lib:
        rows.insert(3, ("--diff, 60,000 members", ["--diff", big, next_lib]))
    return rows


def medians(commands, runs, warmup):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "-N", "-i", "--style", "none", "--warmup", str(warmup),
                "--runs", str(runs), "--export-json", out.name]
        subprocess.run(argv + commands, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out.name) as f:
            return [r["median"] for r in json.load(f)["results"]]


def same_output(before, after, args):
    a = subprocess.run([before] + args, capture_output=True)
    b = subprocess.run([after] + args, capture_output=True)
    return (a.stdout, a.stderr, a.returncode) == (b.stdout, b.stderr, b.returncode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--libs", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--next", help="a changed copy of the 60,000-member library, for --diff")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    print("| workload | before (ms) | after (ms) | after / before, per round | output |")
    print("|---|---:|---:|---|---|")
    for label, argv in workloads(args.libs, args.tree, args.next):
        quoted = " ".join(argv)
        commands = ["%s %s" % (args.before, quoted), "%s %s" % (args.after, quoted)]
        ratios, befores, afters = [], [], []
        for _ in range(args.rounds):
            b, a = medians(commands, args.runs, 2)
            befores.append(b)
            afters.append(a)
            ratios.append(a / b)
        same = "same" if same_output(args.before, args.after, argv) else "DIFFERS"
        print("| %s | %.1f | %.1f | %s | %s |" % (
            label, statistics.median(befores) * 1000, statistics.median(afters) * 1000,
            ", ".join("%.2f" % r for r in ratios), same))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
