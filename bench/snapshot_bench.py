#!/usr/bin/env python3
"""Times quenlark-dump --against SNAPSHOT against --against FOLDER: mingw-w64's
x86-64 libraries checked against Wine's x86-64 DLL folder, and against a
snapshot of that folder (made by tests/snapshot/make_snapshot.py).

    snapshot_bench.py --dump build/bench-native/cli/quenlark-dump [--runs N]

1. -r --against FOLDER MINGW vs -r --against SNAPSHOT MINGW, text and --json,
   side by side in one hyperfine run each (the outputs checked alike first);
   the peak resident set of each.
2. The snapshot read alone: --against SNAPSHOT with one small library.

Prints Markdown tables, and whether the target (at most 2 times the folder's
time) is met; exits 1 if it is not. Run by hand: it is no test.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MINGW64 = "/usr/x86_64-w64-mingw32/lib"
WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
TARGET = 2.0


def hyperfine(commands, runs, warmup):
    """Median wall seconds and mean CPU seconds of each command (status 12 or 4 is
    the check's answer, not a failure)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "--style", "none", "-N", "-i", "--warmup", str(warmup), "--runs",
                str(runs), "--export-json", out.name] + commands
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def peak_rss_kib(command):
    done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    for line in done.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--readobj", default="llvm-readobj-19")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "snapshot-bench"))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    snapshot = os.path.join(args.work, "wine64.jsonl")
    subprocess.run([sys.executable, os.path.join(HERE, os.pardir, "tests", "snapshot",
                                                 "make_snapshot.py"),
                    "--readobj", args.readobj, "--out", snapshot, WINE64],
                   check=True, stdout=subprocess.DEVNULL)
    lines = sum(1 for _ in open(snapshot, "rb"))
    print("Snapshot of %s: %d lines, %.1f MiB" % (WINE64, lines,
                                                  os.path.getsize(snapshot) / 1048576))
    print()
    print("| form | --against FOLDER (ms) | --against SNAPSHOT (ms) | ratio | CPU folder / snapshot (ms) "
          "| peak RSS folder / snapshot (MiB) |")
    print("|---|---|---|---|---|---|")
    worst = 0.0
    for form in ([], ["--json"]):
        folder = [args.dump, "-r"] + form + ["--against", WINE64, MINGW64]
        recorded = [args.dump, "-r"] + form + ["--against", snapshot, MINGW64]
        a = subprocess.run(folder, capture_output=True)
        b = subprocess.run(recorded, capture_output=True)
        if (a.returncode, a.stdout, a.stderr) != (b.returncode, b.stdout, b.stderr):
            sys.exit("the snapshot's answer is not the folder's (%s)" % " ".join(form))
        (fw, fc), (sw, sc) = hyperfine([" ".join(folder), " ".join(recorded)], args.runs, 3)
        ratio = sw / fw
        worst = max(worst, ratio)
        print("| %s | %.1f | %.1f | %.2f | %.0f / %.0f | %.1f / %.1f |" % (
            " ".join(form) or "text", fw * 1000, sw * 1000, ratio, fc * 1000, sc * 1000,
            peak_rss_kib(folder) / 1024, peak_rss_kib(recorded) / 1024))
    small = os.path.join(MINGW64, "libavrt.a")
    (read_alone, cpu), = hyperfine([" ".join([args.dump, "--against", snapshot, small])],
                                   args.runs, 3)
    print()
    print("The snapshot read and checked alone (one small library): %.1f ms, CPU %.0f ms."
          % (read_alone * 1000, cpu * 1000))
    met = worst <= TARGET
    print()
    print("Target: --against SNAPSHOT at most %.1f times --against FOLDER: %s (worst %.2f)."
          % (TARGET, "met" if met else "NOT met", worst))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
