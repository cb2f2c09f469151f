#!/usr/bin/env python3
"""Prints how often each failure return of the walk ran, from llvm-cov's JSON
export, and fails when one never ran. The count is that of the code region the
return statement stands in, so `if (...) return ...;` counts the returns only.
Only the walk over an opened file counts (the function `Walk`): opening a file
and keeping a pipe's bytes in memory are no part of what a fuzz input reaches."""
import json
import re
import sys


def main():
    export_path, source_path = sys.argv[1], sys.argv[2]
    with open(export_path) as f:
        data = json.load(f)
    files = [f for f in data["data"][0]["files"] if f["filename"].endswith(source_path.split("/")[-1])]
    if not files:
        sys.exit("failure_coverage: no coverage for " + source_path)
    # Segments: [line, column, count, hasCount, isRegionEntry, isGapRegion], sorted.
    segments = [s for s in files[0]["segments"] if s[3] and not s[5]]

    def count_at(line, column):
        best = None
        for s in segments:
            if (s[0], s[1]) <= (line, column):
                best = s
            else:
                break
        return best[2] if best else 0

    missed = 0
    in_walk = False
    with open(source_path) as f:
        for number, text in enumerate(f, start=1):
            if re.match(r"LoadResult Walk\(", text):
                in_walk = True
            elif in_walk and text.rstrip() == "}":
                in_walk = False
            match = re.search(r"return (ParseError|Failed)\(([^)]*)\)", text)
            if not in_walk or not match:
                continue
            count = count_at(number, match.start() + 1)
            print(f"  {count:8d}  line {number}: {match.group(0)}")
            if count == 0:
                missed += 1
    if missed:
        sys.exit(f"failure_coverage: {missed} failure return(s) never reached by the corpus")


if __name__ == "__main__":
    main()
