#!/usr/bin/env python3
"""Times quenlark-dump against llvm-nm and llvm-readobj on the generated libraries.

    cli_bench.py --dump build/bench-native/cli/quenlark-dump --libs build/bench/libs

Whole processes, output to /dev/null: hyperfine takes the wall times (the three
tools of one library in one hyperfine run, so they share the machine's state),
GNU time's -v report the peak resident set. Prints a Markdown table, the figures
the targets are judged on, and whether each target is met; exits 1 if one is not.
Run by hand: it is no test.
"""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

TOOLS = ["quenlark-dump", "llvm-nm-19", "llvm-readobj-19"]


def command_for(tool, dump, lib):
    return [dump if tool == "quenlark-dump" else tool, lib]


def hyperfine(commands, runs, warmup):
    """Median and mean wall seconds of each command, all measured in one hyperfine run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out.name]
        argv += [" ".join(c) for c in commands]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            results = json.load(f)["results"]
    return [(r["median"], r["mean"]) for r in results]


def hyperfine_named(names, commands, runs, warmup):
    """Median wall seconds and mean CPU seconds (user and system) of each command
    (a string hyperfine splits into words) under its name, all measured in one
    hyperfine run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "--style", "none", "-N", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out.name]
        for name, command in zip(names, commands):
            argv += ["-n", name, command]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def print_speeds(names, results, baseline, tool):
    """The Markdown table of hyperfine_named's results: each command's median, CPU
    and how many times faster it is than the command at index `baseline` (`tool`'s)."""
    base = results[baseline][0]
    print("| command | median ms | CPU ms (mean) | times faster than %s |" % tool)
    print("|---|---:|---:|---:|")
    for name, (median, cpu) in zip(names, results):
        print("| %s | %s | %s | %.1f |" % (name, ms(median), ms(cpu), base / median))
    print()
    return base


def hyperfine_medians(commands, runs, warmup):
    """Median wall seconds of each command, all measured in one hyperfine run."""
    return [median for median, _ in hyperfine(commands, runs, warmup)]


def peak_rss_kib(command, runs):
    """Largest "Maximum resident set size" over a few runs, in KiB."""
    peak = 0
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("bench: %s failed:\n%s" % (" ".join(command[:4]), done.stderr[-2000:]))
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        peak = max(peak, int(match.group(1)))
    return peak


def line_count(dump, lib):
    out = subprocess.run([dump, lib], stdout=subprocess.PIPE, check=True).stdout
    return out.count(b"\n")


def machine_description():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = ", %.1f GiB RAM" % (kib / 1048576)
    except (OSError, ValueError, IndexError):
        pass
    return "%s, %d logical CPUs%s, Linux %s" % (cpu, os.cpu_count() or 0, mem, platform.release())


def source_revision():
    """The commit the programs were built from, marked when the tree had other changes."""
    done = subprocess.run(["git", "describe", "--always", "--dirty"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__)))
    return done.stdout.strip() or "unknown"


class Targets:
    """Prints each target as met or NOT MET; `ok` is whether all were met."""

    def __init__(self):
        self.ok = True
        print("Targets:")

    def __call__(self, text, met):
        self.ok = self.ok and met
        print("- %s: %s" % (text, "met" if met else "NOT MET"))


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def require(script, tools):
    """Ends `script` with a message when one of `tools` is not on the PATH."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s: %s is missing (scripts/setup.sh installs it)" % (script, tool))


def print_machine(also=""):
    """The lines that start every report: the machine (and `also`, what else it
    ran on), the source and the load."""
    print("Machine: " + machine_description() + (", " + also if also else ""))
    print("Source: " + source_revision())
    print("Load average at start: " + load_average())


def ms(seconds):
    return "%.1f" % (seconds * 1000)


def mib(kib):
    return "%.1f" % (kib / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the quenlark-dump to time")
    parser.add_argument("--libs", required=True, help="folder that gen_libs.py wrote")
    parser.add_argument("--counts", default="6000,20000,60000")
    parser.add_argument("--machines", default="i386,x86-64")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--rss-runs", type=int, default=3)
    args = parser.parse_args()

    require("cli_bench", TOOLS[1:] + ["hyperfine"])
    if not os.path.exists("/usr/bin/time"):
        sys.exit("cli_bench: /usr/bin/time is missing (Debian package time)")

    counts = [int(c) for c in args.counts.split(",")]
    machines = args.machines.split(",")
    print_machine()
    print("hyperfine: %d runs after %d warm-up runs per command; medians of wall time."
          % (args.runs, args.warmup))
    print("Peak RSS: GNU time -v, the largest of %d runs." % args.rss_runs)
    print()

    rows = {}
    for machine in machines:
        for count in counts:
            lib = os.path.join(args.libs, "%s-%d.lib" % (machine, count))
            commands = [command_for(t, args.dump, lib) for t in TOOLS]
            medians = hyperfine_medians(commands, args.runs, args.warmup)
            rss = [peak_rss_kib(c, args.rss_runs) for c in commands]
            rows[(machine, count)] = (lib, line_count(args.dump, lib), medians, rss)

    # The growth target compares two libraries: timed back to back in one hyperfine
    # run of their own, so that both meet the same load on a shared machine.
    growth = {}
    for machine in machines:
        pair = [command_for("quenlark-dump", args.dump, rows[(machine, c)][0])
                for c in (min(counts), max(counts))]
        small_median, big_median = hyperfine_medians(pair, args.runs, args.warmup)
        growth[machine] = (small_median, big_median)

    print("| library | members | MiB | quenlark-dump ms | llvm-nm ms | llvm-readobj ms "
          "| nm / dump | readobj / dump | dump MiB RSS | nm MiB RSS | readobj MiB RSS |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (machine, count), (lib, lines, med, rss) in rows.items():
        print("| %s | %d | %.1f | %s | %s | %s | %.1f× | %.1f× | %s | %s | %s |" % (
            os.path.basename(lib), lines, os.path.getsize(lib) / 1048576,
            ms(med[0]), ms(med[1]), ms(med[2]), med[1] / med[0], med[2] / med[0],
            mib(rss[0]), mib(rss[1]), mib(rss[2])))
    print()

    big, small = max(counts), min(counts)
    target = Targets()
    for machine in machines:
        _, _, med, rss = rows[(machine, big)]
        small_median, big_median = growth[machine]
        target("%s-%d: llvm-nm / quenlark-dump = %.1f (at least 5)"
               % (machine, big, med[1] / med[0]), med[1] / med[0] >= 5)
        target("%s-%d: quenlark-dump peak RSS = %s MiB (under 16)"
               % (machine, big, mib(rss[0])), rss[0] < 16 * 1024)
        target("%s: quenlark-dump %d / %d members = %s / %s ms = %.1f (at most 12; timed back to back)"
               % (machine, big, small, ms(big_median), ms(small_median), big_median / small_median),
               big_median / small_median <= 12)
    print()
    print("Load average at end: " + load_average())
    return 0 if target.ok else 1


if __name__ == "__main__":
    sys.exit(main())
