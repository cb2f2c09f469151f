#!/usr/bin/env python3
"""quenlark-dump's --help, its manual page and its manual (docs/quenlark-dump.md)
tell the same tool: every option --help names is in the manual page and the
manual, and the manual page names none that --help lacks; the manual page's
SYNOPSIS has every usage --help or the manual shows; its DESCRIPTION names every
kind of library --help or the manual names; its EXIT STATUS, and the manual's,
say all that --help says of each status; both show the TSV escapes the tool
writes; and both name exactly the pairs of options the tool refuses together.

    options_documented.py --dump PROGRAM --man docs/quenlark-dump.1 --manual docs/quenlark-dump.md
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library  # noqa: E402


def options(text):
    return set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", text))


def words(text):
    return " ".join(text.split())


def render(man):
    """The manual page as `man` shows it, one line a paragraph."""
    return subprocess.run(["groff", "-man", "-Tascii", "-rLL=2000n", "-P-cbou", man],
                          stdout=subprocess.PIPE, check=True, text=True).stdout


def sections(rendered):
    """{"SYNOPSIS": [lines], ...}: the lines under each heading."""
    found = {}
    current = None
    for line in rendered.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            current = line.strip()
            found[current] = []
        elif current:
            found[current].append(line)
    return found


def usage_words(line):
    """What a usage line asks for: its options, metavariables and bars."""
    return [w for w in re.findall(r"--?[\w-]+|\b[A-Z]{2,}\b|\|", line)
            if w not in ("OPTION", "OPTIONS")]


def help_usages(help_text):
    lines = help_text.splitlines()
    usages = [lines[0][len("usage: "):]]
    for line in lines[1:]:
        if not line.startswith("       quenlark-dump"):
            break
        usages.append(line.strip())
    return usages


def help_statuses(help_text):
    """{status: [clause, ...]} from --help's "Exit status:" lines."""
    block = help_text[help_text.index("Exit status:"):]
    statuses = {}
    last = None
    for line in block.splitlines()[1:]:
        item = re.match(r"^  (\d+)  (.*)$", line)
        if item:
            last = item.group(1)
            statuses[last] = item.group(2)
        elif last and line.startswith("     "):
            statuses[last] += " " + line.strip()
        else:
            last = None
    return {status: [c for c in re.split(r",\s*(?:or\s+)?", words(text))]
            for status, text in statuses.items()}


def man_statuses(lines):
    """{status: text} of the manual's EXIT STATUS items (listing's, before --diff's)."""
    items = {}
    last = None
    for line in lines:
        item = re.match(r"^\s{7}(\d+)\s+(.*)$", line)
        if item:
            last = item.group(1)
            items[last] = item.group(2)
        elif last and line.strip():
            if not line.startswith(" " * 14):
                break
            items[last] += " " + line.strip()
    return items


def tool_escapes(dump):
    """The escapes the tool writes in a TSV cell for tab, LF, CR and backslash."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "escapes.lib")
        with open(path, "wb") as f:
            f.write(Library([Import(b"a\tb\nc\rd\\e")]).bytes())
        out = subprocess.run([dump, "--tsv", path], stdout=subprocess.PIPE, check=True).stdout
    header, row = out.decode().split("\n")[:2]
    cell = dict(zip(header.split("\t"), row.split("\t")))["symbol"]
    return list(re.fullmatch(r"a(.*)b(.*)c(.*)d(.*)e", cell).groups())


def shown_escapes(sentence):
    """The escapes a sentence shows: its words that start with a backslash."""
    return [w.strip("`,.;") for w in sentence.split() if w.strip("`").startswith("\\")]


def refused_pairs(dump, named):
    """The pairs of long options the tool refuses together, as {frozenset}."""
    values = {"--jobs": ["1"], "--def": ["defs"], "--against": ["x.dll"], "--find": ["F"]}
    longs = sorted(o for o in named if o.startswith("--") and o not in ("--help", "--version"))
    refused = set()
    dump = os.path.abspath(dump) if os.path.exists(dump) else dump  # run from another folder
    with tempfile.TemporaryDirectory() as folder:
        for i, first in enumerate(longs):
            for second in longs[i + 1:]:
                words = [first] + values.get(first, []) + [second] + values.get(second, [])
                run = subprocess.run([dump] + words + ["x.lib"], cwd=folder, text=True,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                if "does not go with" in run.stderr:
                    refused.add(frozenset((first, second)))
    return refused


def documented_pairs(sentence, long_of):
    """The pairs a sentence such as "A and B; C and any of D, E." names."""
    pairs = set()
    for clause in re.split(r";|,\s*(?=\S+ and )", sentence):
        named = [long_of.get(o, o) for o in re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", clause)]
        for other in named[1:]:
            pairs.add(frozenset((named[0], other)))
    return pairs


def shown_pairs(pairs):
    return sorted(" with ".join(sorted(pair)) for pair in pairs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--manual", required=True)
    args = parser.parse_args()
    help_text = subprocess.run([args.dump, "--help"], stdout=subprocess.PIPE, check=True,
                               text=True).stdout
    # The option column of --help: each line that starts with an option.
    named = set()
    for line in help_text.splitlines():
        match = re.match(r"^  (-\w, )?(--?[\w-]+)", line) or re.match(r"^      (--[\w-]+)", line)
        if match:
            named |= options(match.group(0))
    source = open(args.man, encoding="utf-8").read()
    man = source.replace("\\-", "-")
    readme = open(args.manual, encoding="utf-8").read()
    rendered = sections(render(args.man))
    problems = []
    if len(named) < 2:
        problems.append("no options found in --help")
    for option in sorted(named):
        if option not in options(man):
            problems.append("%s is not in the manual page" % option)
        if "`%s" % option not in readme and "%s`" % option not in readme:
            problems.append("%s is not in the manual" % option)
    for line in re.findall(r"^\.TP\n\.BR? (.*)$", man, re.M):
        for option in options(line.split('"')[0]):
            if option not in named and option.startswith("-"):
                problems.append("the manual page names %s, which --help lacks" % option)

    # Every usage --help or the manual's usage lines show.
    synopsis = [usage_words(line) for line in rendered.get("SYNOPSIS", [])]
    readme_usages = re.findall(
        r"^    (quenlark-dump(?: (?:--?[\w-]+|[A-Z]{2,}(?:\.\.\.)?|\[OPTIONS\]|\|))+) *$",
        readme, re.M)
    for usage in help_usages(help_text) + readme_usages:
        if usage_words(usage) not in synopsis:
            problems.append("the manual's SYNOPSIS lacks %r" % usage)

    # Every kind of library --help's opening or the manual's names.
    about = help_text[:help_text.index("Options:")]
    readme_about = readme[:readme.index("\n\n", readme.index("\n\n") + 2)]
    description = words(" ".join(rendered.get("DESCRIPTION", [])))
    suffix = r"(?<![\w.])\.[a-z]+\b"
    for name in sorted(set(re.findall(suffix, about) + re.findall(suffix, readme_about))):
        if not re.search(r"(?<![\w.])%s\b" % re.escape(name), description):
            problems.append("the manual's DESCRIPTION does not name %s libraries" % name)

    man_items = man_statuses(rendered.get("EXIT STATUS", []))
    readme_statuses = words(re.search(r"^## Exit status\n.*?(?=\n## )", readme, re.M | re.S)
                            .group(0).replace("`", ""))
    for status, clauses in help_statuses(help_text).items():
        for clause in clauses:
            if clause.lower() not in words(man_items.get(status, "")).lower():
                problems.append("the manual's EXIT STATUS %s lacks %r" % (status, clause))
            if clause.lower() not in readme_statuses.lower():
                problems.append("the manual's exit status lacks %s: %r" % (status, clause))

    escapes = tool_escapes(args.dump)
    man_tsv = [line for line in render(args.man).splitlines() if "carriage return" in line]
    readme_tsv = re.search(r"carriage return and backslash, written[^.]*", readme)
    for where, sentence in [("manual page", man_tsv[0] if man_tsv else ""),
                            ("manual", readme_tsv.group(0) if readme_tsv else "")]:
        if shown_escapes(sentence) != escapes:
            problems.append("the %s shows the TSV escapes as %s; the tool writes %s"
                            % (where, shown_escapes(sentence), escapes))
    # The pairs of options refused together, as the tool refuses them.
    long_of = {}
    for line in help_text.splitlines():
        pair = re.match(r"^  (-\w), (--[\w-]+)", line)
        if pair:
            long_of[pair.group(1)] = pair.group(2)
    refused = refused_pairs(args.dump, named)
    if len(refused) < 2:
        problems.append("the tool refuses fewer than two pairs of options: the probe is broken")
    together = r"errors together: (.*?)\. (?:Usage errors|A usage error)"
    man_sentence = re.search(together, words(render(args.man)))
    manual_sentence = re.search(together, words(readme.replace("`", "")))
    for where, sentence in [("manual page", man_sentence), ("manual", manual_sentence)]:
        shown = documented_pairs(sentence.group(1), long_of) if sentence else set()
        for pair in shown_pairs(refused - shown):
            problems.append("the %s does not say that the tool refuses %s" % (where, pair))
        for pair in shown_pairs(shown - refused):
            problems.append("the %s says the tool refuses %s, which it takes" % (where, pair))
    for problem in problems:
        print(problem)
    print("%d options: %s" % (len(named), " ".join(sorted(named))))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
