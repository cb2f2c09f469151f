#!/usr/bin/env python3
"""Every mangled name among the imports of Debian's mingw-w64 and Wine libraries
(and of the corpus), as `quenlark-dump --demangle` gives it, against LLVM 19's
own tools: llvm-undname-19 for Microsoft's names, llvm-cxxfilt-19 for Itanium
ones. A name either tool cannot demangle must have a null field.

    debian_names.py --dump PROGRAM --undname TOOL --cxxfilt TOOL PATH...
"""

import argparse
import json
import subprocess
import sys

MAX_NAME = 4096  # longer names are not demangled


def mangled_part(symbol):
    """The mangling in a symbol, by the rules --demangle documents."""
    for prefix in (b"__imp_aux_", b"__imp_"):
        if symbol.startswith(prefix):
            symbol = symbol[len(prefix):]
            break
    if symbol.startswith(b"#"):
        symbol = symbol[1:]
    if symbol.startswith(b"__Z"):
        symbol = symbol[1:]
    return symbol if symbol.startswith((b"?", b"_Z")) else None


def undname(names):
    """llvm-undname-19 reads one name a line and answers with the name, its
    demangling (on standard error where it fails) and an empty line."""
    # Its status is 1 when any name fails.
    out = subprocess.run([ARGS.undname], input=b"".join(n + b"\n" for n in names),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    lines = out.split(b"\n")
    answers, at = {}, 0
    for name in names:
        assert lines[at] == name, (lines[at], name)
        if lines[at + 1] == b"":
            answers[name] = None
            at += 2
        else:
            answers[name] = lines[at + 1]
            assert lines[at + 2] == b"", lines[at + 2]
            at += 3
    return answers


def cxxfilt(names):
    """llvm-cxxfilt-19 answers each line with its demangling, or the line itself."""
    out = subprocess.run([ARGS.cxxfilt], input=b"".join(n + b"\n" for n in names),
                         stdout=subprocess.PIPE, check=True).stdout
    lines = out.split(b"\n")
    assert len(lines) == len(names) + 1, "one answer a line"
    return {n: (None if d == n else d) for n, d in zip(names, lines)}


def main():
    listing = subprocess.run([ARGS.dump, "--demangle", "--json", "--imports-only", "-r"] + ARGS.paths,
                             stdout=subprocess.PIPE, check=True).stdout
    given = {}  # symbol -> its demangled field, the same wherever it stands
    problems = []
    for line in listing.splitlines():
        member = json.loads(line)
        symbol = member["symbol"].encode("latin-1")
        demangled = member["demangled"]
        demangled = None if demangled is None else demangled.encode("latin-1")
        if given.setdefault(symbol, demangled) != demangled:
            problems.append("%r: %r here, %r elsewhere" % (symbol, demangled, given[symbol]))
    parts = {s: mangled_part(s) for s in given}
    microsoft = sorted({p for p in parts.values() if p and p[:1] == b"?" and len(p) <= MAX_NAME})
    itanium = sorted({p for p in parts.values() if p and p[:2] == b"_Z" and len(p) <= MAX_NAME})
    expected = undname(microsoft)
    expected.update(cxxfilt(itanium))
    for symbol, demangled in sorted(given.items()):
        want = expected.get(parts[symbol])
        if demangled != want:
            problems.append("%r: %r, LLVM's tools: %r" % (symbol, demangled, want))
    # The libraries must hold names of both manglings, or this test tests nothing.
    if len(microsoft) < 1000 or len(itanium) < 1000:
        problems.append("too few mangled names found: %d Microsoft, %d Itanium"
                        % (len(microsoft), len(itanium)))
    for problem in problems[:50]:
        print(problem)
    failed = sum(1 for p in parts.values() if p and expected.get(p) is None)
    print("%d imports, %d symbols: %d Microsoft and %d Itanium names compared "
          "(%d that LLVM's tools cannot demangle), %d differ"
          % (len(listing.splitlines()), len(given), len(microsoft), len(itanium), failed,
             len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--undname", required=True)
    parser.add_argument("--cxxfilt", required=True)
    parser.add_argument("paths", nargs="+")
    ARGS = parser.parse_args()
    main()
