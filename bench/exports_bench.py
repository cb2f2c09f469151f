#!/usr/bin/env python3
"""Times quenlark-dump --exports: every DLL of Wine's x86-64 folder listed in
one run, against llvm-readobj-19 --coff-exports over the same files in one run.

    exports_bench.py --dump build/bench-native/cli/quenlark-dump

1. Checks first that both give the same exports of every DLL (each ordinal, its
   RVA or forward, llvm-readobj's name among quenlark-dump's names of it): a
   fast wrong answer is no answer. The DLLs llvm-readobj refuses (it ends its
   run at them: "RVA 0x0 for export ordinal table not found") are left out of
   both runs.
2. quenlark-dump --exports (text, and --json) on the default threads, on one
   and on four, and llvm-readobj, in one hyperfine run (30 runs after 3 warm-ups;
   medians), output to /dev/null.

Prints Markdown tables, and whether the target (at least 5 times faster on the
default threads) is met; exits 1 if it is not. Run by hand: it is no test.
"""

import argparse
import collections
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "against"))
from cli_bench import Targets, hyperfine_named, print_machine, print_speeds, require  # noqa: E402
import make_dlls  # noqa: E402  (llvm-readobj's exports, read in one run where it can)

WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
READOBJ = "llvm-readobj-19"


def same_exports(dump, files, theirs):
    """The files on which quenlark-dump and llvm-readobj differ."""
    text = subprocess.run([dump, "--exports", "--json"] + files, check=True,
                          stdout=subprocess.PIPE).stdout
    ours = collections.defaultdict(lambda: collections.defaultdict(list))
    for line in text.splitlines():
        record = json.loads(line)
        ours[record["file"]][record["ordinal"]].append(record)
    differ = []
    for path in files:
        expected = {}
        for ordinal, name, rva, forwarder in theirs[path][1]:
            if forwarder is not None or name or rva:
                expected[ordinal] = (name, rva, forwarder)
        got = ours[path]
        same = sorted(got) == sorted(expected) and all(
            (not name or name in [r["export_name"] for r in got[o]]) and
            all(r["rva"] == rva and r["forwarded_to"] == forwarder for r in got[o])
            for o, (name, rva, forwarder) in expected.items())
        if not same:
            differ.append(path)
    return differ, sum(len(v) for v in ours.values()), sum(
        len(records) for v in ours.values() for records in v.values())


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--folder", default=WINE64)
    options.add_argument("--runs", type=int, default=30)
    args = options.parse_args()
    require("exports_bench", ["hyperfine", READOBJ])

    every = [str(p) for p in sorted(pathlib.Path(args.folder).glob("*.dll"))]
    theirs, refused = make_dlls.read_with_readobj(READOBJ, every)
    files = [f for f in every if f in theirs]
    differ, ordinals, records = same_exports(args.dump, files, theirs)
    if differ:
        sys.exit("bench: quenlark-dump and %s differ on %d files, first %s" %
                 (READOBJ, len(differ), differ[0]))

    print("# quenlark-dump --exports against %s --coff-exports\n" % READOBJ)
    print_machine()
    print("Files: %d DLLs of %s (%d ordinals exported, %d records, the same in both); left "
          "out, as %s refuses them: %s\n" % (len(files), args.folder, ordinals, records, READOBJ,
                                            ", ".join(os.path.basename(str(r)) for r in refused)))
    paths = " ".join(files)
    names = ["quenlark-dump --exports (default -j)", "quenlark-dump --exports --json (default -j)",
             "quenlark-dump --exports -j 1", "quenlark-dump --exports -j 4",
             READOBJ + " --coff-exports"]
    commands = ["%s --exports %s" % (args.dump, paths), "%s --exports --json %s" % (args.dump, paths),
                "%s --exports -j 1 %s" % (args.dump, paths),
                "%s --exports -j 4 %s" % (args.dump, paths),
                "%s --coff-exports %s" % (READOBJ, paths)]
    results = hyperfine_named(names, commands, args.runs, 3)
    readobj = print_speeds(names, results, len(names) - 1, READOBJ)
    targets = Targets()
    targets("--exports at least 5 times faster than %s on the default threads (%.1f)" %
            (READOBJ, readobj / results[0][0]), readobj / results[0][0] >= 5)
    sys.exit(0 if targets.ok else 1)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
