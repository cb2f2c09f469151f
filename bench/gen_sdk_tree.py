#!/usr/bin/env python3
"""Writes an SDK-like tree of import libraries for the folder benchmark.

    gen_sdk_tree.py OUTDIR [--libraries 1000] [--members 100000]

1,000 libraries written by llvm-dlltool, for i386, x86-64 and arm64 in turn,
with 100,000 archive members in all (each library has three members besides
its imports: the import descriptor, the null import descriptor and the null
thunk). Three are large (over 10,000 members); the rest have from a handful to
about 1,500, as the libraries of an SDK or a vendor's folder do. They sit in
nested folders (um/x64, vendor/product/lib/arm64, ...), some named .Lib or .LIB,
next to files that are no libraries (.h, .pdb, .lib.txt) that a walk must pass.
The names are those of gen_libs.py; the output depends only on the arguments.

With --next it writes the next version of the same tree: 1 % of the libraries
gone, 1 % under a new name, and in every library 1 % of the exports removed,
1 % changed and 1 % added (gen_libs.mutate_def), for the --diff benchmark.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_libs import mutate_def, write_def  # noqa: E402

MACHINES = [("i386", "i386", "x86"), ("x86-64", "i386:x86-64", "x64"), ("arm64", "arm64", "arm64")]
EXTRA_MEMBERS = 3  # what llvm-dlltool adds to the imports of every library
LARGE = [15000, 12000, 10500]
TOPS = ["um", "ucrt", "km", "shared/winrt", "vendor/acme/sdk/lib", "vendor/globex/v2.1/lib",
        "third_party/media/lib", "third_party/net/build/release/lib"]


def export_counts(libraries, members, rng):
    """Exports per library: the large ones, then a long tail that fills the rest."""
    counts = list(LARGE)
    rest = libraries - len(counts)
    budget = members - libraries * EXTRA_MEMBERS - sum(counts)
    weights = [rng.lognormvariate(0, 1.3) for _ in range(rest)]
    scale = budget / sum(weights)
    tail = [max(1, int(w * scale)) for w in weights]
    tail[0] += budget - sum(tail)  # exactly the total
    while tail[0] < 1:
        biggest = tail.index(max(tail))
        tail[biggest] -= 1
        tail[0] += 1
    return counts + tail


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--libraries", type=int, default=1000)
    parser.add_argument("--members", type=int, default=100000)
    parser.add_argument("--dlltool", default=shutil.which("llvm-dlltool-19") or "llvm-dlltool")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--next", action="store_true", help="the next version of the tree")
    args = parser.parse_args()

    rng = random.Random("quenlark-bench/sdk-tree")
    counts = export_counts(args.libraries, args.members, rng)
    # Its own generator, so that the tree's draws stay those of the first version.
    changes = random.Random("quenlark-bench/sdk-tree/next")
    shutil.rmtree(args.outdir, ignore_errors=True)
    defs = os.path.join(args.outdir + "-defs")
    shutil.rmtree(defs, ignore_errors=True)
    os.makedirs(defs)
    jobs = []
    for i, count in enumerate(counts):
        machine, dlltool_machine, folder = MACHINES[i % 3]
        top = TOPS[rng.randrange(len(TOPS))]
        depth = rng.choice(["", "", "10.0.22621.0/", "v%d/" % rng.randint(1, 9)])
        stem = "%s%03d" % (rng.choice(["kernel", "user", "gdi", "net", "media", "crypt", "shell",
                                       "ole", "dx", "ws", "rpc", "setup", "win", "cfg"]), i)
        ext = rng.choice([".lib"] * 8 + [".Lib", ".LIB"])
        fate = changes.random() if args.next else 1.0
        if fate < 0.01:
            continue  # gone in the next version
        if fate < 0.02:
            stem += "_new"  # renamed: the first version's is gone, this one new
        rel = os.path.join(depth + top, folder, stem + ext)
        lib = os.path.join(args.outdir, rel)
        os.makedirs(os.path.dirname(lib), exist_ok=True)
        if i % 50 == 0:  # files a walk must pass by
            for other in [".h", ".pdb", ".lib.txt"]:
                with open(os.path.join(os.path.dirname(lib), stem + other), "w") as f:
                    f.write("not a library\n")
        definition = os.path.join(defs, "%04d.def" % i)
        write_def(definition, stem + ".dll", count, machine, "quenlark-bench/sdk/%d" % i, 0.45)
        if args.next:
            with open(definition) as f:
                text = mutate_def(f.read(), "quenlark-bench/sdk/next/%d" % i)
            with open(definition, "w") as f:
                f.write(text)
        argv = [args.dlltool, "-m", dlltool_machine, "-d", definition, "-l", lib]
        if machine == "i386":
            argv.append("-k")
        jobs.append(argv)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for done in pool.map(lambda argv: subprocess.run(argv, check=True), jobs):
            pass
    shutil.rmtree(defs)
    total = sum(counts) + EXTRA_MEMBERS * len(counts)
    print("%s: %d libraries, %d members (largest %d; before --next), %.1f MiB" % (
        args.outdir, len(jobs), total, max(counts) + EXTRA_MEMBERS,
        sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(args.outdir)
            for f in fs) / 1048576))
    return 0


if __name__ == "__main__":
    sys.exit(main())
