#!/usr/bin/env python3
"""Times quenlark-dump --diff against listing the same two versions.

    diff_bench.py --dump build/bench-native/cli/quenlark-dump --libs build/bench/libs \
                  --tree build/bench/sdk-tree --next-tree build/bench/sdk-tree-next

Two versions of the 60,000-member libraries that gen_libs.py writes (the next
one from gen_libs.mutate_def: 1 % of the exports removed, 1 % changed, 1 %
added; written here next to the first) and two versions of the SDK tree
(gen_sdk_tree.py, and gen_sdk_tree.py --next). For each pair, `quenlark-dump
OLD NEW` (listing both, text) and `quenlark-dump --diff OLD NEW` (text and
--json) are timed in one hyperfine run, output to /dev/null; the run is
repeated in rounds, so that both meet the same load on a shared machine, and
the ratio of each round's medians is kept. GNU time -v gives the peak resident
set. Prints Markdown; exits 1 when --diff takes more than 2.5 times the
listing. Run by hand: it is no test.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, load_average, print_machine, require  # noqa: E402
from gen_libs import DLLTOOL_MACHINES, mutate_def  # noqa: E402

LIMIT = 2.5


def next_library(libs, machine, count, dlltool):
    """The next version of <machine>-<count>.lib, written next to it once."""
    stem = os.path.join(libs, "%s-%d" % (machine, count))
    out = stem + "-next"
    if not os.path.exists(out + ".lib") or os.path.getmtime(out + ".lib") < os.path.getmtime(
            stem + ".def"):
        with open(stem + ".def") as f:
            text = mutate_def(f.read(), "quenlark-bench/next/%s/%d" % (machine, count))
        with open(out + ".def", "w") as f:
            f.write(text)
        argv = [dlltool, "-m", DLLTOOL_MACHINES[machine], "-d", out + ".def", "-l", out + ".lib"]
        if machine == "i386":
            argv.append("-k")
        subprocess.run(argv, check=True)
    return stem + ".lib", out + ".lib"


def medians(commands, runs, warmup):
    """Median wall seconds of each command in one hyperfine run; exit statuses 4
    and 12 are --diff's answers, not failures."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "-N", "-i", "--style", "none", "--warmup", str(warmup),
                "--runs", str(runs), "--export-json", out.name]
        subprocess.run(argv + [" ".join(c) for c in commands], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out.name) as f:
            return [r["median"] for r in json.load(f)["results"]]


def peak_rss_kib(command, runs=3):
    peak = 0
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode not in (0, 4, 12):
            sys.exit("diff_bench: %s failed:\n%s" % (" ".join(command), done.stderr[-2000:]))
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        peak = max(peak, int(match.group(1)))
    return peak


def summary(command):
    """The count line --diff writes last on standard error."""
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.stderr.strip().splitlines()[-1], done.returncode


def measure(label, listing, diffs, args):
    """Rounds of one hyperfine run each; per command the median over rounds of
    its median, and per --diff command the ratios to the listing."""
    rounds = []
    for _ in range(args.rounds):
        rounds.append(medians([listing] + [c for _, c in diffs], args.runs, args.warmup))
    rows = []
    base = statistics.median(r[0] for r in rounds)
    rows.append((label + ": listing both (text)", base, None, peak_rss_kib(listing)))
    for i, (name, command) in enumerate(diffs, start=1):
        ratios = sorted(r[i] / r[0] for r in rounds)
        rows.append((label + ": " + name, statistics.median(r[i] for r in rounds), ratios,
                     peak_rss_kib(command)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--libs", required=True, help="folder that gen_libs.py wrote")
    parser.add_argument("--tree", required=True)
    parser.add_argument("--next-tree", required=True)
    parser.add_argument("--machines", default="i386,x86-64")
    parser.add_argument("--count", type=int, default=60000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--dlltool", default=shutil.which("llvm-dlltool-19") or "llvm-dlltool")
    args = parser.parse_args()
    require("diff_bench", ["hyperfine"])

    print_machine()
    print("hyperfine: %d rounds of %d runs after %d warm-ups per command, output to /dev/null;"
          " each figure the median over the rounds of a round's median; ratios: the lowest,"
          " median and highest of the rounds. Peak RSS: GNU time -v, the largest of 3 runs."
          % (args.rounds, args.runs, args.warmup))
    print()

    rows = []
    changes = []
    for machine in args.machines.split(","):
        old, new = next_library(args.libs, machine, args.count, args.dlltool)
        label = os.path.basename(old)[:-4]
        diff = [args.dump, "--diff", old, new]
        changes.append((label, summary(diff)))
        rows += measure(label, [args.dump, old, new],
                        [("--diff (text)", diff),
                         ("--diff --json", [args.dump, "--diff", "--json", old, new])], args)
    for jobs in ["1", "2"]:
        label = "SDK tree, -j " + jobs
        diff = [args.dump, "--diff", "-r", "-j", jobs, args.tree, args.next_tree]
        if jobs == "1":
            changes.append(("SDK tree", summary(diff)))
        rows += measure(label, [args.dump, "-r", "-j", jobs, args.tree, args.next_tree],
                        [("--diff -r (text)", diff)], args)

    print("| what | median ms | --diff / listing (lowest, median, highest) | peak RSS MiB |")
    print("|---|---:|---|---:|")
    for label, seconds, ratios, kib in rows:
        ratio = "" if ratios is None else "%.2f, **%.2f**, %.2f" % (
            ratios[0], statistics.median(ratios), ratios[-1])
        print("| %s | %.1f | %s | %.1f |" % (label, seconds * 1000, ratio, kib / 1024))
    print()
    print("Changes found (the count line; exit status):")
    print()
    for label, (line, status) in changes:
        print("- %s: %s; %d" % (label, line, status))
    print()
    target = Targets()
    for label, _, ratios, _ in rows:
        if ratios is not None and "--json" not in label:
            median = statistics.median(ratios)
            target("%s: %.2f times listing both (at most %.1f)" % (label, median, LIMIT),
                   median <= LIMIT)
    print()
    print("Load average at end: " + load_average())
    return 0 if target.ok else 1


if __name__ == "__main__":
    sys.exit(main())
