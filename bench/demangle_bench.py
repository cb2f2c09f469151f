#!/usr/bin/env python3
"""Times quenlark-dump --demangle against the plain listing.

    demangle_bench.py --dump build/bench-native/cli/quenlark-dump --libs build/bench/libs \
                      --tree build/bench/sdk-tree

The 60,000-member libraries that gen_libs.py writes (a third of their names
are MSVC-decorated C++) and the SDK tree of gen_sdk_tree.py. Per library, the
listing and the same with --demangle (on the default -j, which spreads one
library's names over the cores, and on -j 1), as text and as --json, and
llvm-nm-19 -C beside them, in one hyperfine run; per tree, -r on one and two
threads with and without --demangle. The runs are repeated in rounds, so that
every command meets the same load on a shared machine, and the ratio of each
round's medians is kept. GNU time -v gives the peak resident set. Prints
Markdown; exits 1 when --demangle takes more than 3 times the listing of a
60,000-member library. Run by hand: it is no test.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, load_average, print_machine, require  # noqa: E402

LIMIT = 3.0


def medians(commands, runs, warmup):
    """Median wall seconds of each command in one hyperfine run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out.name]
        subprocess.run(argv + [" ".join(c) for c in commands], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out.name) as f:
            return [r["median"] for r in json.load(f)["results"]]


def peak_rss_kib(command, runs=3):
    peak = 0
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("demangle_bench: %s failed:\n%s" % (" ".join(command), done.stderr[-2000:]))
        peak = max(peak, int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                       done.stderr).group(1)))
    return peak


def demangled_count(dump, path, recursive=False):
    """(members, members whose name demangles), from --json."""
    argv = [dump, "--demangle", "--json"] + (["-r"] if recursive else []) + [path]
    out = subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout.splitlines()
    return len(out), sum(1 for line in out if json.loads(line).get("demangled") is not None)


def measure(label, commands, args):
    """Rounds of one hyperfine run each; per command the median over the rounds
    of its median, and its ratios to the first command's."""
    rounds = [medians([c for _, c in commands], args.runs, args.warmup) for _ in range(args.rounds)]
    rows = []
    for i, (name, command) in enumerate(commands):
        ratios = None if i == 0 else sorted(r[i] / r[0] for r in rounds)
        rows.append((label, name, statistics.median(r[i] for r in rounds), ratios,
                     peak_rss_kib(command)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--libs", required=True, help="folder that gen_libs.py wrote")
    parser.add_argument("--tree", required=True)
    parser.add_argument("--machines", default="i386,x86-64")
    parser.add_argument("--count", type=int, default=60000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    args = parser.parse_args()
    require("demangle_bench", ["hyperfine", "llvm-nm-19"])

    print_machine()
    print("hyperfine: %d rounds of %d runs after %d warm-ups per command, output to /dev/null;"
          " each figure the median over the rounds of a round's median; ratios to the first"
          " command of its group: the lowest, median and highest of the rounds. Peak RSS: GNU"
          " time -v, the largest of 3 runs." % (args.rounds, args.runs, args.warmup))
    print()

    rows = []
    counts = []
    dump = args.dump
    for machine in args.machines.split(","):
        lib = os.path.join(args.libs, "%s-%d.lib" % (machine, args.count))
        label = os.path.basename(lib)
        counts.append((label,) + demangled_count(dump, lib))
        rows += measure(label, [("listing (text)", [dump, lib]),
                                ("--demangle (text)", [dump, "--demangle", lib]),
                                ("--demangle -j 1 (text)", [dump, "--demangle", "-j", "1", lib]),
                                ("--json", [dump, "--json", lib]),
                                ("--demangle --json", [dump, "--demangle", "--json", lib]),
                                ("--demangle -j 1 --json",
                                 [dump, "--demangle", "-j", "1", "--json", lib]),
                                ("llvm-nm-19 -C", ["llvm-nm-19", "-C", lib])], args)
    counts.append(("SDK tree",) + demangled_count(dump, args.tree, recursive=True))
    rows += measure("SDK tree", [("-r -j 1", [dump, "-r", "-j", "1", args.tree]),
                                 ("-r -j 1 --demangle", [dump, "-r", "-j", "1", "-C", args.tree]),
                                 ("-r -j 2 --demangle", [dump, "-r", "-j", "2", "-C", args.tree])],
                    args)

    print("| input | command | median ms | / first of its group (lowest, median, highest) "
          "| peak RSS MiB |")
    print("|---|---|---:|---|---:|")
    for label, name, seconds, ratios, kib in rows:
        ratio = "" if ratios is None else "%.2f, **%.2f**, %.2f" % (
            ratios[0], statistics.median(ratios), ratios[-1])
        print("| %s | %s | %.1f | %s | %.1f |" % (label, name, seconds * 1000, ratio, kib / 1024))
    print()
    print("Names demangled (members with a demangled field, of all members):")
    print()
    for label, members, demangled in counts:
        print("- %s: %d of %d" % (label, demangled, members))
    print()
    target = Targets()
    for label, name, _, ratios, _ in rows:
        if name == "--demangle (text)":
            median = statistics.median(ratios)
            target("%s: --demangle %.2f times the listing (at most %.1f)" % (label, median, LIMIT),
                   median <= LIMIT)
    print()
    print("Load average at end: " + load_average())
    return 0 if target.ok else 1


if __name__ == "__main__":
    sys.exit(main())
