#!/usr/bin/env python3
"""Times quenlark-dump on Debian's GNU-format import libraries.

    gnu_bench.py --dump build/bench-native/cli/quenlark-dump

1. "Which library, which DLL": quenlark-dump -r --find CreateFileW over
   mingw-w64's x86-64 folder against llvm-nm-19 -A ... | grep CreateFileW over the
   same files, side by side in one hyperfine run (both through the shell, whose
   start hyperfine subtracts); quenlark-dump's peak resident set; the bytes it
   reads (strace), against the bytes of the files, and of the static libraries.
2. quenlark-dump -r over the four Debian folders, text and --json.

Prints Markdown tables, and whether the targets are met; exits 1 if one is not.
Run by hand: it is no test.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import (Targets, load_average, mib, ms, peak_rss_kib, print_machine,  # noqa: E402
                       require)

MINGW64 = "/usr/x86_64-w64-mingw32/lib"
FOLDERS = [MINGW64, "/usr/i686-w64-mingw32/lib", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
           "/usr/lib/i386-linux-gnu/wine/i386-windows"]


def hyperfine(commands, runs, warmup, shell):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", out.name] + ([] if shell else ["-N"]) + commands
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def archives(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, n) for n in files if n.lower().endswith((".a", ".lib"))]
    return sorted(found)


def has_import_symbols(path):
    """Whether llvm-nm's reading of the symbol map names an __imp_ symbol."""
    out = subprocess.run(["llvm-nm-19", "--print-armap", "--just-symbol-name", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return b"__imp_" in out


def bytes_read(command):
    """The bytes the command's read system calls returned, by strace."""
    with tempfile.NamedTemporaryFile(suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=read,pread64", "-o", log.name] + command,
                       stdout=subprocess.DEVNULL, check=True)
        total = 0
        for line in open(log.name, errors="replace"):
            match = re.search(r"\) = (\d+)$", line)
            if match:
                total += int(match.group(1))
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--name", default="CreateFileW")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    args = parser.parse_args()
    require("gnu_bench", ["llvm-nm-19", "hyperfine", "strace"])
    print_machine()
    print("hyperfine: %d runs after %d warm-up runs per command; medians of wall time."
          % (args.runs, args.warmup))
    print()

    files = archives(MINGW64)
    listing = os.path.join(tempfile.gettempdir(), "gnu-bench-files")
    with open(listing, "w") as f:
        f.write("\0".join(files))
    find = "%s -r --find %s %s" % (args.dump, args.name, MINGW64)
    nm = "xargs -0 -a %s llvm-nm-19 -A 2>/dev/null | grep %s" % (listing, args.name)
    (dump_s, dump_cpu), (nm_s, nm_cpu) = hyperfine([find, nm], args.runs, args.warmup, shell=True)
    rss = peak_rss_kib(find.split(), 3)
    found = subprocess.run(find.split(), stdout=subprocess.PIPE, check=True).stdout.decode()
    total = sum(os.path.getsize(p) for p in files)
    static = [p for p in files if not has_import_symbols(p)]
    static_bytes = sum(os.path.getsize(p) for p in static)
    read = bytes_read(find.split())
    print("## `quenlark-dump -r --find %s` over %s" % (args.name, MINGW64))
    print()
    print("%d files, %.1f MiB (%d static libraries, %.1f MiB, whose symbol map names no __imp_ "
          "symbol)." % (len(files), total / 1048576, len(static), static_bytes / 1048576))
    print()
    print("| command | wall ms | CPU ms (user + system) | peak MiB RSS |")
    print("|---|---:|---:|---:|")
    print("| `quenlark-dump -r --find %s` | %s | %s | %s |"
          % (args.name, ms(dump_s), ms(dump_cpu), mib(rss)))
    print("| `llvm-nm-19 -A ... \\| grep %s` | %s | %s | |" % (args.name, ms(nm_s), ms(nm_cpu)))
    print()
    print("llvm-nm / quenlark-dump: %.1f× in wall time, %.1f× in CPU time. Bytes read by quenlark-dump: %.1f MiB of %.1f MiB "
          "(the static libraries' %.1f MiB are not read past their symbol maps)."
          % (nm_s / dump_s, nm_cpu / dump_cpu, read / 1048576, total / 1048576,
             static_bytes / 1048576))
    print()
    print("Its output:")
    print()
    print("    " + found.rstrip("\n").replace("\n", "\n    "))
    print()

    print("## `quenlark-dump -r` over the four Debian folders")
    print()
    print("| folder | files | MiB | imports | text ms | --json ms | text MiB RSS | --json MiB RSS |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for folder in FOLDERS:
        paths = archives(folder)
        text = [args.dump, "-r", folder]
        json_form = [args.dump, "-r", "--json", folder]
        (text_s, _), (json_s, _) = hyperfine([" ".join(text), " ".join(json_form)], args.runs, args.warmup,
                                   shell=False)
        lines = subprocess.run(text, stdout=subprocess.PIPE, check=True).stdout.count(b"\n")
        print("| %s | %d | %.1f | %d | %s | %s | %s | %s |" % (
            folder, len(paths), sum(os.path.getsize(p) for p in paths) / 1048576, lines,
            ms(text_s), ms(json_s), mib(peak_rss_kib(text, 3)), mib(peak_rss_kib(json_form, 3))))
    print()
    print("Load average at the end: " + load_average())
    print()
    targets = Targets()
    targets("--find at least 10 times faster than llvm-nm -A | grep (%.1f×)" % (nm_s / dump_s),
            nm_s / dump_s >= 10)
    targets("--find peak RSS under 32 MiB (%s MiB)" % mib(rss), rss < 32 * 1024)
    targets("the DLL named", "(KERNEL32.dll)" in found)
    targets("static libraries not read whole (%.1f MiB read of %.1f MiB)"
            % (read / 1048576, total / 1048576), read < total - static_bytes / 2)
    return 0 if targets.ok else 1


if __name__ == "__main__":
    sys.exit(main())
