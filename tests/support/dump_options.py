"""What quenlark-dump's command-line tests share: the options each takes (the
program, the emulator that runs a Windows build, the work folder) and the last
lines of a usage error, as the listing and as --diff show them; a run of the
program and a file written below the work folder; libraries' listings taken in
one run."""

import argparse
import json
import os
import subprocess

USAGE_END = (b"usage: quenlark-dump [OPTIONS] PATH...\n"
             b"Try 'quenlark-dump --help' for more information.\n")
# The same for a mistake in a --diff command line (no other mode given with it).
DIFF_USAGE_END = (b"usage: quenlark-dump --diff [OPTIONS] OLD NEW\n"
                  b"Try 'quenlark-dump --help' for more information.\n")


def parser():
    """An argument parser with the shared options; a test adds its own."""
    options = argparse.ArgumentParser()
    options.add_argument("--dump", required=True)
    options.add_argument("--emulator", default="",
                         help="the command that runs a Windows program, its words joined by |")
    options.add_argument("--workdir", required=True)
    return options


def parse(options):
    """(the options, the arguments left for unittest); the emulator as a list."""
    args, rest = options.parse_known_args()
    args.emulator = [word for word in args.emulator.split("|") if word]
    return args, rest


def listings(run, libraries):
    """Each library's members as --json lists them, by member index, from one run
    of `run` over them all ({library: {member: object}}): under emulation every
    start of a Windows program costs seconds."""
    status, out, err = run("--json", *libraries)
    assert status == 0, err
    members = {library: {} for library in libraries}
    for obj in map(json.loads, out.decode("utf-8").splitlines()):
        members[obj["file"]][obj["member"]] = obj
    return members


def run(args, *words, stdin=None, timeout=600):
    """(status, stdout, stderr) of the program (`args` the parsed options) with
    `words`, run in the work folder; under an emulator a Windows console's CR LF
    line ends are LF."""
    done = subprocess.run(args.emulator + [args.dump, *words], cwd=args.workdir, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    err = done.stderr.replace(b"\r\n", b"\n") if args.emulator else done.stderr
    return done.returncode, done.stdout, err


def put(workdir, name, data):
    """Writes `data` at `name` below `workdir`, its folders made; returns `name`."""
    path = os.path.join(workdir, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return name
