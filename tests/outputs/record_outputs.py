#!/usr/bin/env python3
"""Records every output of quenlark-dump on a fixtures folder, to compare builds.

    record_outputs.py --dump BINARY --fixtures FIXTURES --out OUTDIR
                      [--emulator "cmake/wine-run.sh win64 PREFIX"]
                      [--per-file N] [--workers N]
    record_outputs.py --compare A B

Every run starts in FIXTURES with relative paths, so the paths in the output are
the same wherever the folders are. OUTDIR gets one file per fixture set (a
folder of FIXTURES) and form, holding each run's command line, exit status,
standard output and standard error (length-prefixed, bytes unchanged) and, for
--def, the names and bytes of the files written. The only thing rewritten is
the --def folder, a fresh temporary one per run, shown as <DEFDIR>. Under an
emulator a run that failed without printing anything is tried again (up to
twice, said on standard error): Wine rarely fails to start a program.

Forms per set: text on one file, on all files (several per process, -j 1 and
-j 2), -r over the set (text, --json, --tsv; -j 1 and -j 2), --json, --tsv,
standard input (-, a pipe) and --def on one file, --def with -r over the set.
The one-file forms run on at most N files of each set (--per-file, default 40,
0 for all), spread evenly over the sorted names. The set "misc" holds usage
errors, --help, --version, missing files, folders without -r and option
spellings. The set "modes" runs every form (text, --json, --tsv, each also with
--demangle) of the listing and of --against (Wine's two DLL folders) with -r over
each set and over mingw-w64's folders, and of --diff on each fuzz mutation
against its seed (at most 4 N of them), on neighbouring corpus libraries (also
with --ignore-hints, --imports-only, --demangle, -H) and on two trees; the
toolchain folders are read in place where the machine has them.

Two recordings of builds on the same fixtures (and the same --per-file) are
the same bytes when the outputs are: `diff -r A B`, or --compare, which names
each differing file, the run and the first differing byte, and exits 1.
"""

import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 600
# Windows command lines hold at most 32,767 characters.
MAX_ARGS = 20000
RETRIES = 2  # under an emulator, for a run that printed nothing and failed
DEF = object()  # stands for the run's temporary --def folder in an argument list


class Run:
    def __init__(self, args, stdin=None, defdir=False):
        self.args = args
        self.stdin = stdin  # a fixture path piped to standard input
        self.defdir = defdir


def set_files(root, name):
    """Every regular file of a set, as relative paths in byte-wise order."""
    found = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, name)):
        for f in filenames:
            path = os.path.join(dirpath, f)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, root))
    return sorted(found, key=os.fsencode)


def sample(files, limit):
    if limit == 0 or len(files) <= limit:
        return files
    return [files[i * len(files) // limit] for i in range(limit)]


def chunks(prefix, files):
    """Argument lists of at most MAX_ARGS characters."""
    out, current, size = [], [], 0
    for f in files:
        if current and size + len(f) + 1 > MAX_ARGS:
            out.append(prefix + current)
            current, size = [], 0
        current.append(f)
        size += len(f) + 1
    if current:
        out.append(prefix + current)
    return out


def plan(root, per_file):
    """{record file: [Run]} in a fixed order."""
    records = {}
    sets = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    for s in sets:
        files = set_files(root, s)
        one = sample(files, per_file)
        records[s + "/text-one"] = [Run([f]) for f in one]
        for j in ["1", "2"]:
            records[s + "/text-many-j" + j] = [Run(a) for a in chunks(["-j", j], files)]
        for form, extra in [("text", []), ("json", ["--json"]), ("tsv", ["--tsv"])]:
            for j in ["1", "2"]:
                records["%s/r-%s-j%s" % (s, form, j)] = [Run(["-r", "-j", j] + extra + [s])]
        records[s + "/json-one"] = [Run(["--json", f]) for f in one]
        records[s + "/tsv-one"] = [Run(["--tsv", f]) for f in one]
        records[s + "/stdin-one"] = [Run(["-"], stdin=f) for f in one]
        records[s + "/def-one"] = [Run(["--def", DEF, f], defdir=True) for f in one]
        records[s + "/def-r"] = [Run(["--def", DEF, "-r", s], defdir=True)]
    lib = "corpus/_socket.lib"
    other = "corpus/SDL2main.lib"
    records["misc/help-version"] = [Run(a) for a in [
        ["--help"], ["-h"], ["--version"], ["--help", "--version"], ["--version", lib],
        ["-h", lib], [lib, "--help"]]]
    records["misc/usage"] = [Run(a, defdir=DEF in a) for a in [
        [], ["-r"], ["-j", "2"], ["--json"], ["--bogus", lib], ["-x", lib], ["--json", "--tsv", lib],
        ["--tsv", "--json", lib], ["-j", "0", lib], ["-j", "4097", lib], ["-j", "abc", lib],
        ["-j", "-1", lib], ["-j"], [lib, "-j"], ["--def"], ["--def", "", lib],
        ["--def", DEF, "--json", lib], ["--def", DEF, "--tsv", lib], ["/r", lib], ["-r", "-r", "corpus"]]]
    records["misc/spellings"] = [Run(a) for a in [
        ["-j2", lib], ["--jobs", "2", lib], ["--jobs=2", lib], ["-rj1", "corpus"],
        ["--recursive", "corpus"], ["--", lib], ["--", "-h"], [lib, "-r", "corpus"],
        ["-j", "4096", lib, other], ["--json", "--json", lib], [lib, lib]]]
    records["misc/missing"] = [Run(a, defdir=DEF in a) for a in [
        ["nope.lib"], ["--json", "nope.lib"], ["--tsv", "nope.lib"], [lib, "nope.lib", other],
        ["--json", lib, "nope.lib", other], ["--tsv", lib, "nope.lib", other], ["-r", "nope"],
        ["-r", "corpus", "nope", "def"], ["--def", DEF, "nope.lib"], ["--def", DEF, lib, "nope.lib"],
        ["-", "nope.lib"]]]
    records["misc/folders"] = [Run(a, defdir=DEF in a) for a in [
        ["corpus"], ["corpus", lib], [lib, "corpus", other], ["--json", "corpus"],
        ["--tsv", "corpus"], ["-r", lib], ["-r", lib, "def"], ["-r", "corpus", "def"],
        ["-r", "corpus/"], ["-r", "./corpus"], ["-r", "."], ["--def", DEF, "corpus"],
        ["--def", DEF, "-r", "corpus", "def", "cli"]]]
    records["misc/stdin"] = [
        Run(["-"], stdin=lib), Run(["--json", "-"], stdin=lib), Run(["--tsv", "-"], stdin=lib),
        Run(["-", lib], stdin=other), Run([lib, "-"], stdin=other), Run(["-", "-"], stdin=lib),
        Run(["-r", "-"], stdin=lib), Run(["-"], stdin=""), Run(["--def", DEF, "-"], stdin=lib, defdir=True)]
    modes(root, per_file, records)
    return records


# Libraries and DLLs of the machine's toolchains, read in place (only read).
MINGW_LIBS = ["/usr/x86_64-w64-mingw32/lib", "/usr/i686-w64-mingw32/lib"]
WINE_DLLS = ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/i386-linux-gnu/wine/i386-windows"]
FORMS = [("text", []), ("json", ["--json"]), ("tsv", ["--tsv"])]


def modes(root, per_file, records):
    """--demangle, --diff and --against in every form: set "modes"."""
    sets = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    gnu = [d for d in MINGW_LIBS if os.path.isdir(d)]
    against = [a for d in WINE_DLLS if os.path.isdir(d) for a in ["--against", d]]
    for form, extra in FORMS:
        for d in ["", "--demangle"]:
            name = form + ("-demangle" if d else "")
            flags = extra + ([d] if d else [])
            records["modes/list-" + name] = [Run(["-r"] + flags + [s]) for s in sets] + [
                Run(["-r"] + flags + gnu)]
            if against:
                records["modes/against-" + name] = [
                    Run(against + ["-r"] + flags + [s]) for s in sets] + [
                    Run(against + ["-r"] + flags + gnu)]
        # A damaged or changed library against the library it was made from.
        fuzz = set_files(root, "fuzz") if os.path.isdir(os.path.join(root, "fuzz")) else []
        seeds = {os.path.basename(f)[len("seed-"):-len(".lib")]: f for f in fuzz
                 if os.path.basename(f).startswith("seed-")}
        pairs = []
        for f in fuzz:
            base = os.path.basename(f)
            if base.startswith("mut-"):
                seed = seeds.get(base[len("mut-"):-len(".lib")].rsplit("-", 1)[0])
                if seed:
                    pairs.append((seed, f))
        pairs = sample(pairs, per_file * 4)
        runs = [Run(["--diff"] + extra + [a, b]) for a, b in pairs]
        corpus = set_files(root, "corpus") if os.path.isdir(os.path.join(root, "corpus")) else []
        for a, b in zip(corpus, corpus[1:]):
            for opts in [[], ["--ignore-hints"], ["--imports-only"], ["--demangle"], ["-H"]]:
                runs.append(Run(["--diff"] + extra + opts + [a, b]))
        runs += [Run(["--diff", "-r"] + extra + ["corpus", "fuzz"]),
                 Run(["--diff", "-r", "--demangle"] + extra + ["sdk", "sdk"])]
        records["modes/diff-" + form] = runs


def execute(dump, emulator, root, run, retried):
    tmp = tempfile.mkdtemp(prefix="quenlark-rec-") if run.defdir else None
    defdir = os.path.join(tmp, "out") if tmp else None
    args = [defdir if a is DEF else a for a in run.args]
    stdin = b""
    if run.stdin:
        with open(os.path.join(root, run.stdin), "rb") as f:
            stdin = f.read()
    for attempt in range(RETRIES + 1 if emulator else 1):
        if attempt:
            retried.append(run)
            if tmp:
                shutil.rmtree(defdir, ignore_errors=True)
        try:
            p = subprocess.run(emulator + [dump] + args, cwd=root, input=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
            status = str(p.returncode) if p.returncode >= 0 else "signal %d" % -p.returncode
            out, err = p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            status, out, err = "timeout after %d s" % TIMEOUT, e.stdout or b"", e.stderr or b""
        # Wine now and then fails to start a program, silently (seen once in
        # 1,500 runs): a failure with no output at all is tried again.
        if status == "0" or out or err:
            break
    shown = " ".join(shlex.quote("<DEFDIR>" if a is DEF else a) for a in run.args)
    if run.stdin is not None:
        shown += " < " + (shlex.quote(run.stdin) if run.stdin else "(empty pipe)")
    parts = [b"### run: quenlark-dump " + os.fsencode(shown) + b"\n",
             b"### status " + status.encode() + b"\n"]

    def blob(label, data):
        if tmp:
            data = data.replace(os.fsencode(defdir), b"<DEFDIR>").replace(os.fsencode(tmp), b"<DEFTMP>")
        parts.append(b"### %s %d bytes\n" % (label, len(data)) + data + b"\n")

    blob(b"stdout", out)
    blob(b"stderr", err)
    if tmp:
        if os.path.isdir(defdir):
            written = []
            for dirpath, _, filenames in os.walk(defdir):
                written += [os.path.join(dirpath, f) for f in filenames]
            parts.append(b"### def folder made, %d files\n" % len(written))
            for path in sorted(written, key=os.fsencode):
                with open(path, "rb") as f:
                    blob(b"def file " + os.fsencode(os.path.relpath(path, defdir)), f.read())
        else:
            parts.append(b"### def folder not made\n")
        shutil.rmtree(tmp)
    return b"".join(parts)


def record(args):
    root = os.path.abspath(args.fixtures)
    dump = os.path.abspath(args.dump)
    emulator = shlex.split(args.emulator) if args.emulator else []
    if emulator and os.path.exists(emulator[0]):
        emulator[0] = os.path.abspath(emulator[0])
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    records = plan(root, args.per_file)
    jobs = [(name, i, r) for name, runs in records.items() for i, r in enumerate(runs)]
    start = time.monotonic()
    retried = []
    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        results = list(pool.map(lambda job: execute(dump, emulator, root, job[2], retried), jobs))
    for run in retried:
        shown = " ".join("<DEFDIR>" if a is DEF else a for a in run.args)
        print("record_outputs: tried again (no output, failed): %s" % shown, file=sys.stderr)
    by_record = {}
    for (name, _, _), data in zip(jobs, results):
        by_record.setdefault(name, []).append(data)
    for name in records:
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"".join(by_record.get(name, [])))
    with open(os.path.join(out, "settings"), "w") as f:
        f.write("per-file %d\n" % args.per_file)
    print("record_outputs: %d runs in %d files, %.0f s -> %s" % (
        len(jobs), len(records), time.monotonic() - start, out))
    return 0


def context(data, at):
    """The run header a byte offset falls in."""
    start = data.rfind(b"### run: ", 0, at + 1)
    if start < 0:
        return "(before any run)"
    return data[start:data.index(b"\n", start)].decode("latin-1")


def first_difference(da, db):
    at, end = 0, min(len(da), len(db))
    block = 1 << 16
    while at < end and da[at:at + block] == db[at:at + block]:
        at += block
    while at < end and da[at] == db[at]:
        at += 1
    return min(at, end)


def compare(a, b):
    names = set()
    for top in (a, b):
        for dirpath, _, filenames in os.walk(top):
            names |= {os.path.relpath(os.path.join(dirpath, f), top) for f in filenames}
    differ = 0
    for name in sorted(names):
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not os.path.isfile(pa) or not os.path.isfile(pb):
            print("%s: only in %s" % (name, a if os.path.isfile(pa) else b))
            differ += 1
            continue
        with open(pa, "rb") as f:
            da = f.read()
        with open(pb, "rb") as f:
            db = f.read()
        if da == db:
            continue
        differ += 1
        at = first_difference(da, db)
        line = da.count(b"\n", 0, at) + 1
        print("%s: differs at byte %d (line %d; sizes %d and %d)" % (name, at, line, len(da), len(db)))
        print("  in run   %s" % context(da, at))
        lo = max(0, at - 60)
        print("  A: %r" % da[lo:at + 60])
        print("  B: %r" % db[lo:at + 60])
    print("record_outputs: %s" % ("%d file(s) differ" % differ if differ else "the same"))
    return 1 if differ else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compare", nargs=2, metavar=("A", "B"))
    parser.add_argument("--dump")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--fixtures")
    parser.add_argument("--out")
    parser.add_argument("--per-file", type=int, default=40)
    parser.add_argument("--workers", type=int, default=1)
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare)
    if not (args.dump and args.fixtures and args.out):
        parser.error("--dump, --fixtures and --out are needed (or --compare A B)")
    return record(args)


if __name__ == "__main__":
    sys.exit(main())
