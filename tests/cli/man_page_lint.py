#!/usr/bin/env python3
"""The manual page as `man` reads it: no warning from man or groff, and no
new sentence that runs on from an example (a line of text right after `.EE`
sits right under the example's last line, with no paragraph mark between; a
sentence that goes on after its example, in lower case, is meant so).

    man_page_lint.py --man docs/quenlark-dump.1
"""

import argparse
import os
import re
import subprocess
import sys


def warnings(man):
    """What `man --warnings` says on standard error of the page, at 80 columns."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    run = subprocess.run(["man", "--warnings", "-l", man], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, env=env)
    lines = run.stderr.splitlines()
    if run.returncode != 0:
        lines.append("man exited with status %d" % run.returncode)
    return lines


def run_ons(source):
    """The sentences that start right after an example's end, with no request between."""
    lines = source.splitlines()
    found = []
    for number, (line, after) in enumerate(zip(lines, lines[1:]), start=2):
        if line.strip() == ".EE" and re.match(r"^[A-Z]", after):
            found.append("line %d runs on from the example above it: %r" % (number, after))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--man", required=True)
    args = parser.parse_args()
    with open(args.man, encoding="utf-8") as f:
        source = f.read()
    problems = warnings(args.man) + run_ons(source)
    for problem in problems:
        print(problem)
    print("%s: %d problem(s)" % (args.man, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
