#!/usr/bin/env python3
"""Times quenlark.exe's load of a library under Wine against the list box alone.

    gui_bench.py --build build/bench-win32 --libs build/bench/libs --dump DUMP

For each library, alternating in one run: bench_gui_load starts a fresh
quenlark.exe, works its file dialog and times, from outside, the press of the
file dialog's Open button to the list holding every line with its horizontal
extent set; bench_listbox_cost makes the same dialog from quenlark's template
and times the same LB_ADDSTRING calls with the same lines, and the same width
measurement. Both run on a private Xvfb display inside Wine's virtual desktop,
in a Wine prefix of their own. Prints a Markdown table of the medians and the
ratio, and whether the target is met; exits 1 if it is not. Run by hand.
"""

import argparse
import glob
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import load_average, print_machine  # noqa: E402


LOADERS = {"win32": "/usr/lib/wine/wine", "win64": "/usr/lib/wine/wine64"}


class WineDisplay:
    """Xvfb on a free display, and a Wine prefix whose windows share one virtual
    desktop (no window manager runs on Xvfb; Wine then draws the frames itself)."""

    def __init__(self, workdir, arch):
        self.workdir = os.path.abspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        self.env = dict(os.environ)
        # Debian's `wine` always picks the 32-bit loader; name the build's own.
        self.wine = [LOADERS[arch]]
        # As cmake/wine.sh starts it: without address randomization, which Debian's
        # Wine (no preloader) otherwise sometimes cannot start under.
        no_aslr = ["setarch", platform.machine(), "--addr-no-randomize"]
        if subprocess.run(no_aslr + ["true"], stderr=subprocess.DEVNULL).returncode == 0:
            self.wine = no_aslr + self.wine
        self.env.update(WINEPREFIX=os.path.join(self.workdir, "wineprefix-" + arch), WINEARCH=arch,
                        WINELOADER=LOADERS[arch],
                        WINEDEBUG="-all", LC_ALL="C.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.xvfb = None

    def __enter__(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            raise SystemExit("gui_bench: Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        ready = os.path.join(self.env["WINEPREFIX"], ".bench-prefix-ready")
        if not os.path.exists(ready):
            print("gui_bench: making the Wine prefix (once)", file=sys.stderr)
            shutil.rmtree(self.env["WINEPREFIX"], ignore_errors=True)
            self.run_quiet(self.wine + ["wineboot.exe", "--init"])
            # As in the project's other prefixes: Debian's Wine does not find the
            # fonts of the fonts-wine package by itself.
            fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
            for font in glob.glob("/usr/share/wine/fonts/*"):
                target = os.path.join(fonts, os.path.basename(font))
                if not os.path.exists(target):
                    os.symlink(font, target)
            self.run_quiet(self.wine + ["reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop",
                            "/d", "Default", "/f"])
            self.run_quiet(self.wine + ["reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v",
                            "Default", "/d", "1280x1024", "/f"])
            self.run_quiet(["wineserver", "--wait"])
            open(ready, "w").close()
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    def run_quiet(self, argv):
        subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def figures(self, argv):
        """Runs a Windows program and returns the numbers of its one output line."""
        done = subprocess.run(self.wine + argv, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise SystemExit("gui_bench: %s failed (%d):\n%s"
                             % (os.path.basename(argv[0]), done.returncode, done.stderr))
        return [float(x) for x in done.stdout.split()]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--arch", choices=sorted(LOADERS), default="win32",
                        help="which Windows build that folder holds")
    parser.add_argument("--libs", required=True, help="folder that gen_libs.py wrote")
    parser.add_argument("--dump", required=True, help="a quenlark-dump that runs here (for the lines)")
    parser.add_argument("--libraries", default="i386-6000,i386-60000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--workdir", default="build/bench/gui")
    args = parser.parse_args()

    quenlark = os.path.join(args.build, "app", "quenlark.exe")
    gui_load = os.path.join(args.build, "bench", "bench_gui_load.exe")
    listbox_cost = os.path.join(args.build, "bench", "bench_listbox_cost.exe")
    for exe in (quenlark, gui_load, listbox_cost):
        if not os.path.exists(exe):
            sys.exit("gui_bench: %s is missing" % exe)

    wine = subprocess.run([LOADERS[args.arch], "--version"], stdout=subprocess.PIPE,
                          text=True).stdout.strip()
    print_machine(wine + " on Xvfb, virtual desktop")
    print("%d alternating runs per library: a fresh quenlark.exe, then the list box alone;"
          " medians, each column's own." % args.runs)
    print()

    rows = []
    with WineDisplay(args.workdir, args.arch) as wine, tempfile.TemporaryDirectory() as tmp:
        for name in args.libraries.split(","):
            lib = os.path.join(args.libs, name + ".lib")
            lines_file = os.path.join(tmp, name + ".lines")
            with open(lines_file, "wb") as out:
                subprocess.run([args.dump, lib], stdout=out, check=True)
            with open(lines_file, "rb") as f:
                lines = f.read().count(b"\n")
            program, closed, alone, add, extent_ms = [], [], [], [], []
            widths = set()
            for _ in range(args.runs):
                ms, count, extent, closed_ms = wine.figures(
                    [windows_path(gui_load), windows_path(quenlark), windows_path(lib), str(lines)])
                program.append(ms)
                closed.append(closed_ms)
                a, e, total, count2, extent2 = wine.figures(
                    [windows_path(listbox_cost), windows_path(lines_file)])
                alone.append(total)
                add.append(a)
                extent_ms.append(e)
                widths.add((int(count), int(extent), int(count2), int(extent2)))
            rows.append((name, lines, statistics.median(program), statistics.median(closed),
                         statistics.median(alone), statistics.median(add),
                         statistics.median(extent_ms), widths))

    print("| library | lines | quenlark.exe load ms | of which file dialog closing ms "
          "| list box alone ms (add, extent) | load / list box | count, extent (quenlark / alone) |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for name, lines, program, closed, alone, add, extent_ms, widths in rows:
        seen = "; ".join("%d, %d / %d, %d" % w for w in sorted(widths))
        print("| %s | %d | %.0f | %.0f | %.0f (%.0f, %.0f) | %.2f | %s |"
              % (name, lines, program, closed, alone, add, extent_ms, program / alone, seen))
    print()

    ok = True
    for name, lines, *_, widths in rows:
        if len(widths) != 1 or any(w[0] != lines or w[0] != w[2] or w[1] != w[3] for w in widths):
            ok = False
            print("gui_bench: %s: quenlark.exe and the list box alone ended differently" % name)
    print("Targets:")
    for name, lines, program, closed, alone, *_ in rows:
        if name.endswith("-60000"):
            met = program / alone <= 1.3
            ok = ok and met
            print("- %s: quenlark.exe load / list box alone = %.2f (at most 1.3): %s"
                  % (name, program / alone, "met" if met else "NOT MET"))
    print()
    print("Load average at end: " + load_average())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
