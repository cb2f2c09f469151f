#!/usr/bin/env python3
"""Times quenlark.exe's copy and find of a long list under Wine.

    gui_list_bench.py --build build/bench-win64 --arch win64 --libs build/bench/libs --dump DUMP

For each library one fresh quenlark.exe loads it (untimed) and bench_gui_list
times, from outside the program, RUNS times in turn: Ctrl+Shift+C until the
program has closed the clipboard holding every line; "Find Next" for a name in
no line until the "Cannot find" box shows; and for the list's last line until
it is selected. On the Xvfb display and Wine prefix of gui_bench.py. Prints a
Markdown table of the medians (and the slowest run) and whether the targets are
met: 60,000 lines copied within a second, a missing name searched for in well
under one (at most half a second); exits 1 if not. Run by hand.
"""

import argparse
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import load_average, print_machine  # noqa: E402
from gui_bench import LOADERS, WineDisplay, windows_path  # noqa: E402

COPY_TARGET_MS = 1000
FIND_TARGET_MS = 500


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--arch", choices=sorted(LOADERS), default="win32",
                        help="which Windows build that folder holds")
    parser.add_argument("--libs", required=True, help="folder that gen_libs.py wrote")
    parser.add_argument("--dump", required=True, help="a quenlark-dump that runs here (for the count)")
    parser.add_argument("--libraries", default="i386-6000,i386-60000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--workdir", default="build/bench/gui")
    args = parser.parse_args()

    quenlark = os.path.join(args.build, "app", "quenlark.exe")
    gui_list = os.path.join(args.build, "bench", "bench_gui_list.exe")
    for exe in (quenlark, gui_list):
        if not os.path.exists(exe):
            sys.exit("gui_list_bench: %s is missing" % exe)

    wine = subprocess.run([LOADERS[args.arch], "--version"], stdout=subprocess.PIPE,
                          text=True).stdout.strip()
    print_machine(wine + " on Xvfb, virtual desktop; the %s build" % args.arch)
    print("One quenlark.exe per library, %d runs of each step in it; medians, and the slowest run."
          % args.runs)
    print()

    rows = []
    with WineDisplay(args.workdir, args.arch) as display:
        for name in args.libraries.split(","):
            lib = os.path.join(args.libs, name + ".lib")
            listed = subprocess.run([args.dump, lib], stdout=subprocess.PIPE, check=True).stdout
            lines = listed.count(b"\n")
            done = subprocess.run(display.wine + [windows_path(gui_list), windows_path(quenlark),
                                                  windows_path(lib), str(lines), str(args.runs)],
                                  env=display.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
            if done.returncode != 0:
                sys.exit("gui_list_bench: bench_gui_list failed (%d):\n%s"
                         % (done.returncode, done.stderr))
            runs = [[float(x) for x in line.split()] for line in done.stdout.splitlines()]
            columns = list(zip(*runs))
            rows.append((name, lines, columns))

    print("| library | lines | copy all ms (slowest) | find, no match ms (slowest) "
          "| find, last line ms (slowest) | lines on the clipboard |")
    print("|---|---:|---:|---:|---:|---|")
    for name, lines, (copy, missing, last, copied) in rows:
        print("| %s | %d | %.0f (%.0f) | %.0f (%.0f) | %.0f (%.0f) | %s |"
              % (name, lines, statistics.median(copy), max(copy), statistics.median(missing),
                 max(missing), statistics.median(last), max(last),
                 ", ".join(sorted({"%d" % c for c in copied}))))
    print()

    ok = True
    print("Targets:")
    for name, lines, (copy, missing, last, copied) in rows:
        if any(int(c) != lines for c in copied):
            ok = False
            print("- %s: the clipboard did not hold all %d lines" % (name, lines))
        if name.endswith("-60000"):
            for what, value, target in (("copy all", statistics.median(copy), COPY_TARGET_MS),
                                        ("find, no match", statistics.median(missing),
                                         FIND_TARGET_MS)):
                met = value <= target
                ok = ok and met
                print("- %s: %s %.0f ms (at most %d): %s"
                      % (name, what, value, target, "met" if met else "NOT MET"))
    print()
    print("Load average at end: " + load_average())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
