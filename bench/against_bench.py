#!/usr/bin/env python3
"""Times quenlark-dump --against: mingw-w64's x86-64 libraries checked against
Wine's x86-64 DLL folder, against listing the same libraries alone.

    against_bench.py --dump build/bench-native/cli/quenlark-dump

1. quenlark-dump -r MINGW vs quenlark-dump -r --against WINE MINGW (text and
   --json, on the default threads and on one), side by side in one hyperfine
   run each; the peak resident set of each.
2. How often each DLL is opened, and the bytes the check reads beyond the
   listing's (strace): each DLL once, and only the blocks its export tables need.

Prints Markdown tables, and whether the targets are met; exits 1 if one is not.
Run by hand: it is no test.
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import Targets, load_average, mib, ms, print_machine, require  # noqa: E402
from gnu_bench import archives  # noqa: E402

MINGW64 = "/usr/x86_64-w64-mingw32/lib"
WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def hyperfine(commands, runs, warmup):
    """(median wall seconds, mean CPU seconds) of each command; a status of 12 or 4
    (problems found) is the check's answer, not a failure."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "--style", "none", "-N", "-i", "--warmup", str(warmup), "--runs",
                str(runs), "--export-json", out.name] + commands
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def peak_rss_kib(command, runs):
    """Largest "Maximum resident set size" over a few runs, in KiB."""
    peak = 0
    for _ in range(runs):
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        if done.returncode not in (0, 4, 12) or not match:
            sys.exit("bench: %s failed:\n%s" % (" ".join(command[:4]), done.stderr[-2000:]))
        peak = max(peak, int(match.group(1)))
    return peak


def traced(command):
    """(files opened below WINE64 with their counts, bytes all reads returned), by strace."""
    with tempfile.NamedTemporaryFile(suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,read,pread64", "-o", log.name]
                       + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        opened = collections.Counter()
        read = 0
        for line in open(log.name, errors="replace"):
            match = re.search(r'openat\(AT_FDCWD, "(%s/[^"]*)"' % re.escape(WINE64), line)
            if match:
                opened[match.group(1)] += 1
            match = re.search(r"\b(?:read|pread64)\(.*\) = (\d+)$", line)
            if match:
                read += int(match.group(1))
    return opened, read


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    args = parser.parse_args()
    require("against_bench", ["hyperfine", "strace"])
    print_machine()
    print("hyperfine: %d runs after %d warm-up runs per command; medians of wall time."
          % (args.runs, args.warmup))
    print()

    libraries = archives(MINGW64)
    dlls = [n for n in os.listdir(WINE64) if n.lower().endswith(".dll")]
    print("## `quenlark-dump -r --against %s %s`" % (WINE64, MINGW64))
    print()
    print("%d libraries (%.1f MiB); %d files in the DLL folder, %d of them .dll (%.1f MiB)."
          % (len(libraries), sum(os.path.getsize(p) for p in libraries) / 1048576,
             len(os.listdir(WINE64)), len(dlls),
             sum(os.path.getsize(os.path.join(WINE64, n)) for n in dlls) / 1048576))
    print()
    print("| form | threads | listing ms | --against ms | ratio | listing CPU ms | --against CPU ms "
          "| listing MiB RSS | --against MiB RSS |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    ratios = {}
    for form in ([], ["--json"]):
        for threads in ([], ["-j", "1"]):
            listing = [args.dump, "-r"] + form + threads + [MINGW64]
            check = [args.dump, "-r"] + form + threads + ["--against", WINE64, MINGW64]
            (list_s, list_cpu), (check_s, check_cpu) = hyperfine(
                [" ".join(listing), " ".join(check)], args.runs, args.warmup)
            key = ("json" if form else "text", "1" if threads else "default")
            ratios[key] = check_s / list_s
            print("| %s | %s | %s | %s | %.2f | %s | %s | %s | %s |" % (
                key[0], key[1], ms(list_s), ms(check_s), check_s / list_s, ms(list_cpu),
                ms(check_cpu), mib(peak_rss_kib(listing, 3)), mib(peak_rss_kib(check, 3))))
    print()

    check = [args.dump, "-r", "--against", WINE64, MINGW64]
    done = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    opened, check_read = traced(check)
    _, list_read = traced([args.dump, "-r", MINGW64])
    once = all(count == 1 for count in opened.values())
    opened_bytes = sum(os.path.getsize(p) for p in opened)
    print("Summary line: `%s`; exit status %d; %d problem lines." % (
        done.stderr.decode().strip().splitlines()[-1], done.returncode,
        done.stdout.count(b"\n")))
    print()
    print("DLLs opened: %d, each %s (%.1f MiB of files); bytes read: %.1f MiB by the listing, "
          "%.1f MiB with --against (%.1f MiB more, %.1f%% of the DLLs opened)." % (
              len(opened), "once" if once else "more than once", opened_bytes / 1048576,
              list_read / 1048576, check_read / 1048576, (check_read - list_read) / 1048576,
              100.0 * (check_read - list_read) / max(opened_bytes, 1)))
    print()
    print("Load average at the end: " + load_average())
    print()
    targets = Targets()
    for (form, threads), ratio in sorted(ratios.items()):
        targets("%s on %s threads: the check at most twice the listing (%.2f×)"
                % (form, threads, ratio), ratio <= 2.0)
    targets("each DLL opened once (%d DLLs)" % len(opened), once and len(opened) > 0)
    return 0 if targets.ok else 1


if __name__ == "__main__":
    sys.exit(main())
