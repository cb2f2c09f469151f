#!/usr/bin/env python3
"""Every option quenlark-dump's --help names is in its manual page and in the
README, and the manual names none that --help lacks: the three do not drift apart.

    options_documented.py --dump PROGRAM --man docs/quenlark-dump.1 --readme README.md
"""

import argparse
import re
import subprocess
import sys


def options(text):
    return set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    help_text = subprocess.run([args.dump, "--help"], stdout=subprocess.PIPE, check=True,
                               text=True).stdout
    # The option column of --help: each line that starts with an option.
    named = set()
    for line in help_text.splitlines():
        match = re.match(r"^  (-\w, )?(--?[\w-]+)", line) or re.match(r"^      (--[\w-]+)", line)
        if match:
            named |= options(match.group(0))
    man = open(args.man, encoding="utf-8").read().replace("\\-", "-")
    readme = open(args.readme, encoding="utf-8").read()
    problems = []
    if len(named) < 2:
        problems.append("no options found in --help")
    for option in sorted(named):
        if option not in options(man):
            problems.append("%s is not in the manual page" % option)
        if "`%s" % option not in readme and "%s`" % option not in readme:
            problems.append("%s is not in the README" % option)
    for line in re.findall(r"^\.TP\n\.BR? (.*)$", man, re.M):
        for option in options(line.split('"')[0]):
            if option not in named and option.startswith("-"):
                problems.append("the manual page names %s, which --help lacks" % option)
    for problem in problems:
        print(problem)
    print("%d options: %s" % (len(named), " ".join(sorted(named))))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
