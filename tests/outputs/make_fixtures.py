#!/usr/bin/env python3
"""Writes the fixtures that record_outputs.py runs quenlark-dump on.

    make_fixtures.py OUTDIR --build build/native [--corpus tests/corpus]
                     [--no-sdk] [--fuzz-corpus-from SRCTREE]

OUTDIR (outside the repository; replaced) gets one folder per fixture set:

  corpus/   the real-world libraries of tests/corpus, copied
  hostile/  `quenlark-hostile counts` (tests/hardening), each file named NAME.lib,
            and its manifest.tsv (a file a folder walk passes by)
  fuzz/     the seeds of fuzz/make_seeds.cpp (built here with g++) and several
            hundred mutations of them from random.Random(1); with
            --fuzz-corpus-from, also SRCTREE/build/fuzz/fuzz/corpus/*
  sdk/      bench/gen_sdk_tree.py's tree: 1,000 libraries by llvm-dlltool-19
  cli/      tests/cli's make_cli_archives output (.lib and .stdout files)
  def/      tests/def's make_def_archives output

--build is a native build tree holding quenlark-hostile, make_cli_archives and
make_def_archives (cmake --build --preset native --target quenlark-hostile
make_cli_archives make_def_archives). Every set depends only on the sources:
two runs write the same bytes.
"""

import argparse
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(argv, **kwargs):
    subprocess.run(argv, check=True, **kwargs)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def hostile(build, out):
    os.makedirs(out)
    with tempfile.TemporaryDirectory() as tmp:
        run([os.path.join(build, "tests/hardening/quenlark-hostile"), "counts", tmp])
        for name in sorted(os.listdir(tmp)):
            # A folder walk reads only names ending in .lib.
            target = name if name == "manifest.tsv" else name + ".lib"
            shutil.copyfile(os.path.join(tmp, name), os.path.join(out, target))


def seeds(corpus, out):
    with tempfile.TemporaryDirectory() as tmp:
        tool = os.path.join(tmp, "seeds")
        run(["g++", "-O1", "-std=c++17", "-I", os.path.join(SOURCE, "tests/reader"),
             os.path.join(SOURCE, "fuzz/make_seeds.cpp"),
             os.path.join(SOURCE, "tests/reader/archive_builder.cpp"), "-o", tool])
        libs = sorted(glob.glob(os.path.join(corpus, "*.lib")))
        run([tool, out] + libs, stdout=subprocess.DEVNULL)
    for name in sorted(os.listdir(out)):
        if not name.endswith(".lib"):
            os.rename(os.path.join(out, name), os.path.join(out, name + ".lib"))


def headers(data):
    """Offsets of the member headers a walk from the start finds."""
    at, found = 8, []
    while at + 60 <= len(data) and len(found) < 64:
        found.append(at)
        try:
            size = int(data[at + 48:at + 58].decode("latin-1").strip() or "0")
        except ValueError:
            break
        if size < 0:
            break
        at += 60 + size + (size & 1)
    return found


ODD_SIZES = [b" 123", b"+12", b"12a", b"0x10", b"", b"-0", b"00000000012", b"1e3",
             b"  ", b"9" * 10, b"4294967296", b"-1", b"\x00\x00", b"12 3", b"\t12"]
HUGE = [0xffffffff, 0x80000000, 0x7fffffff, 0x40000000, 0x10000000, 0x00010000, 0]


def mutations(name, data, rng):
    """Deterministic damage of one seed: (suffix, bytes) pairs."""
    out = []
    n = len(data)
    for k in range(3):
        b = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            if n:
                i = rng.randrange(n)
                b[i] ^= rng.randint(1, 255)
        out.append(("flip%d" % k, bytes(b)))
    # Cuts: a few fixed edges and random lengths.
    cuts = {0, 7, 8, 9, 67, 68, 69, n - 1} | {rng.randrange(max(n, 1)) for _ in range(4)}
    for cut in sorted(c for c in cuts if 0 <= c < n):
        out.append(("cut%d" % cut, data[:cut]))
    if n:
        i = rng.randrange(n)
        out.append(("ins%d" % i, data[:i] + bytes(rng.randrange(256) for _ in range(rng.randint(1, 5))) + data[i:]))
        i = rng.randrange(n)
        out.append(("del%d" % i, data[:i] + data[i + rng.randint(1, 5):]))
    hs = headers(data)
    for h in hs[:3]:
        odd = rng.choice(ODD_SIZES)
        b = bytearray(data)
        b[h + 48:h + 58] = odd.ljust(10, b" ")[:10]
        out.append(("size%d" % h, bytes(b)))
    # Counts: the first linker member's symbol count (big-endian), the second
    # member's member count and symbol count (little-endian).
    if len(hs) >= 1 and hs[0] + 64 <= n:
        b = bytearray(data)
        b[hs[0] + 60:hs[0] + 64] = struct.pack(">I", rng.choice(HUGE))
        out.append(("count1", bytes(b)))
    if len(hs) >= 2 and hs[1] + 64 <= n:
        second = hs[1] + 60
        members = struct.unpack("<I", data[second:second + 4])[0]
        b = bytearray(data)
        b[second:second + 4] = struct.pack("<I", rng.choice(HUGE))
        out.append(("count2", bytes(b)))
        sym = second + 4 + 4 * members
        if members < 0x100000 and sym + 4 <= n:
            b = bytearray(data)
            b[sym:sym + 4] = struct.pack("<I", rng.choice(HUGE))
            out.append(("symcount2", bytes(b)))
    return out


def fuzz(corpus, out, fuzz_source):
    os.makedirs(out)
    with tempfile.TemporaryDirectory() as tmp:
        seeds(corpus, tmp)
        rng = random.Random(1)
        for name in sorted(os.listdir(tmp)):
            with open(os.path.join(tmp, name), "rb") as f:
                data = f.read()
            write(os.path.join(out, "seed-" + name), data)
            stem = name[:-len(".lib")]
            for suffix, mutated in mutations(name, data, rng):
                write(os.path.join(out, "mut-%s-%s.lib" % (stem, suffix)), mutated)
    if fuzz_source:
        found = os.path.join(fuzz_source, "build/fuzz/fuzz/corpus")
        if os.path.isdir(found):
            for name in sorted(os.listdir(found)):
                path = os.path.join(found, name)
                if os.path.isfile(path):
                    shutil.copyfile(path, os.path.join(out, "found-%s.lib" % name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--build", required=True, help="a native build tree")
    parser.add_argument("--corpus", default=os.path.join(SOURCE, "tests", "corpus"))
    parser.add_argument("--no-sdk", action="store_true", help="leave out the 1,000-library tree")
    parser.add_argument("--fuzz-corpus-from", help="a source tree with build/fuzz/fuzz/corpus")
    args = parser.parse_args()
    out = os.path.abspath(args.outdir)
    build = os.path.abspath(args.build)
    if out == SOURCE or out.startswith(SOURCE + os.sep):
        sys.exit("make_fixtures: OUTDIR must be outside the repository")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    os.makedirs(os.path.join(out, "corpus"))
    for lib in sorted(glob.glob(os.path.join(args.corpus, "*.lib"))):
        shutil.copyfile(lib, os.path.join(out, "corpus", os.path.basename(lib)))
    hostile(build, os.path.join(out, "hostile"))
    fuzz(args.corpus, os.path.join(out, "fuzz"), args.fuzz_corpus_from)
    for name, tool in [("cli", "tests/cli/make_cli_archives"), ("def", "tests/def/make_def_archives")]:
        os.makedirs(os.path.join(out, name))
        run([os.path.join(build, tool), os.path.join(out, name)])
    if not args.no_sdk:
        run([sys.executable, os.path.join(SOURCE, "bench/gen_sdk_tree.py"), os.path.join(out, "sdk"),
             "--jobs", "2"], stdout=subprocess.DEVNULL)
    for name in sorted(os.listdir(out)):
        count = sum(len(fs) for _, _, fs in os.walk(os.path.join(out, name)))
        print("%s/%s: %d files" % (out, name, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
