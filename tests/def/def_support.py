"""What the --def tests share: running quenlark-dump, decoding libraries, and
rebuilding each written .def file with the command its comment names.

A library's import members are compared through two decodings: quenlark-dump's
--json of the original and of the rebuilt library (the --def code under test
only wrote the .def files), and llvm-readobj's of both, which shares nothing
with quenlark.
"""

import argparse
import collections
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import readobj  # noqa: E402

# The fields an import member must keep through the round trip. The hint is
# not among them: llvm-dlltool and llvm-lib give every import by name hint 0.
FIELDS = ("machine", "type", "name_type", "symbol", "import_name", "dll", "ordinal")


class Tools:
    """The programs; `emulator` runs quenlark-dump where it cannot run by
    itself (a Windows build under Wine)."""

    def __init__(self, dump, dlltool, lib, readobj, emulator=()):
        self.dump = [*emulator, dump]
        self.dlltool = dlltool
        self.lib = lib
        self.readobj = readobj
        self.windows = bool(emulator)


def parser():
    """An argument parser with the options every --def test takes: the programs,
    the work folder, and the emulator that runs a Windows build's quenlark-dump."""
    options = argparse.ArgumentParser()
    for tool in ("--dump", "--dlltool", "--lib", "--readobj"):
        options.add_argument(tool, required=True)
    options.add_argument("--work", required=True, type=pathlib.Path)
    options.add_argument("--emulator", default="",
                         help="runs quenlark-dump, its words joined by '|'")
    return options


def tools_of(args):
    """The Tools the parsed options name."""
    return Tools(args.dump, args.dlltool, args.lib, args.readobj,
                 [w for w in args.emulator.split("|") if w])


def report(label, problems):
    """Prints the case's line, ok or FAIL, and its problems below it; whether it failed."""
    print("%s: %s" % ("FAIL" if problems else "ok", label))
    for problem in problems:
        print("    " + problem.replace("\n", "\n    "))
    return bool(problems)


def run(command, cwd=None, stdin=None):
    done = subprocess.run([str(piece) for piece in command], cwd=cwd, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return done.returncode, done.stdout, done.stderr


def run_ok(command, cwd=None):
    status, out, err = run(command, cwd)
    if status != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (status, " ".join(map(str, command)),
                                                    err.decode("latin-1")))
    return out


def dump_def(tools, folder, libs, cwd=None):
    """Runs quenlark-dump --def FOLDER LIBS: (status, printed lines, stderr lines)."""
    status, out, err = run([*tools.dump, "--def", folder, *libs], cwd)
    printed = out.decode("latin-1").splitlines()
    if tools.windows:  # the paths as written, with '/' for the Windows separator
        printed = [line.replace("\\", "/") for line in printed]
    return status, printed, err.decode("latin-1").splitlines()


def json_imports(tools, lib):
    """The import members as --json gives them, in member-table order."""
    out = run_ok([*tools.dump, "--json", lib])
    members = []
    for text in out.decode("utf-8").splitlines():
        member = json.loads(text)
        if member.get("kind") == "import":
            members.append(member)
    return members


def fields(member):
    return tuple(member.get(name) for name in FIELDS)


def readobj_imports(tools, lib):
    """Each short import member as llvm-readobj decodes it: (type, name type,
    symbol, export name), in file order. (It shows no DLL: its "File:" is the
    archive member's name, which a joined library makes a path.)"""
    text = run_ok(readobj.command(tools.readobj, lib)).decode("latin-1")
    return [(m.type, m.name_type, m.stored_name, m.export_name)
            for m in readobj.coff_imports(text) if m.is_short_import]


def def_source(text):
    """The library a written file's first comment line names, and the LLVM
    version it asks for."""
    match = re.match(r"; From (.*); rebuild its imports of .* with (LLVM \d+ or later):$",
                     text.split("\n")[0])
    if not match:
        raise RuntimeError("no source library on the first line")
    return match.group(1), match.group(2)


def def_command(text):
    """The command a written file's comment names, as words."""
    lines = text.split("\n")
    if len(lines) < 2 or not lines[1].startswith(";   "):
        raise RuntimeError("no command on the second line")
    return lines[1][len(";   "):]


def rebuild(tools, def_path, source=None):
    """Runs the file's command exactly as printed, where the file is (the tool
    found on the PATH); returns the library it writes, which must not be
    `source`, the library the file came from."""
    words = shlex.split(def_command(def_path.read_text(encoding="latin-1")))
    stem = def_path.stem
    if words[0] == "llvm-dlltool-19":
        out = pathlib.Path(words[words.index("-l") + 1])
        if words[words.index("-d") + 1] != stem + ".def":
            raise RuntimeError("%s: its command reads another file" % def_path.name)
    elif words[0] == "llvm-lib-19":
        if "/def:%s.def" % stem not in words:
            raise RuntimeError("%s: its command reads another file" % def_path.name)
        out = pathlib.Path(next(w for w in words if w.startswith("/out:"))[len("/out:"):])
    else:
        raise RuntimeError("%s: an unknown tool: %s" % (def_path.name, words[0]))
    # Never a library named as the one read: STEM.rebuilt.lib (.a after a
    # library named so) beside the file.
    if out.name not in (stem + ".rebuilt.lib", stem + ".rebuilt.a") or \
            out.parent != pathlib.Path("."):
        raise RuntimeError("%s: its command writes %s" % (def_path.name, out))
    if source is not None and (def_path.parent / out).exists() and \
            os.path.samefile(def_path.parent / out, source):
        raise RuntimeError("%s: its command replaces %s, the library it came from" %
                           (def_path.name, source))
    run_ok(words, cwd=def_path.parent)
    return def_path.parent / out


def unwritten_indices(stderr_lines, lib_shown):
    """Member indices the run named as not written for one library."""
    pattern = re.compile(r"^quenlark-dump: %s: member (\d+) not written \(" % re.escape(lib_shown))
    return {int(m.group(1)) for m in map(pattern.match, stderr_lines) if m}


def check_round_trip(tools, lib, written, unwritten=(), cross_check=True):
    """Rebuilds every written .def file and compares the import members of the
    rebuilt libraries with the original's, DLL by DLL and machine by machine.
    `unwritten` holds the member indices the run said it could not write.
    Returns a list of problems."""
    problems = []
    expected = collections.OrderedDict()
    for member in json_imports(tools, lib):
        if member["member"] in unwritten:
            continue
        expected.setdefault((member["dll"], member["machine"]), []).append(fields(member))
    rebuilt_readobj = []
    for def_path in written:
        try:
            rebuilt = rebuild(tools, def_path, lib)
        except RuntimeError as error:
            problems.append("%s: %s" % (def_path.name, error))
            continue
        rebuilt_members = json_imports(tools, rebuilt)
        hinted = [m["symbol"] for m in rebuilt_members if m.get("hint", 0) != 0]
        if hinted:  # a "name @N" line: an ordinal where the original has none
            problems.append("%s gives hints to %r" % (def_path.name, hinted[:5]))
        members = [fields(m) for m in rebuilt_members]
        keys = {(m[FIELDS.index("dll")], m[FIELDS.index("machine")]) for m in members}
        if len(keys) != 1:
            problems.append("%s rebuilds %d DLL-machine pairs, not one" % (def_path.name, len(keys)))
            continue
        key = keys.pop()
        want = expected.pop(key, None)
        if want is None:
            problems.append("%s rebuilds %r: the original has no members for it left" %
                            (def_path.name, key))
        elif members != want:
            problems.append("%s rebuilds other members than %s has for %r:\n%s" %
                            (def_path.name, lib.name, key, diff(want, members)))
        rebuilt_readobj += readobj_imports(tools, rebuilt)
    for key in expected:
        problems.append("no written file rebuilds %r of %s" % (key, lib.name))
    if cross_check and not unwritten:
        original = sorted(readobj_imports(tools, lib))
        if original != sorted(rebuilt_readobj):
            problems.append("llvm-readobj decodes %s and its rebuilt libraries differently:\n%s" %
                            (lib.name, diff(original, sorted(rebuilt_readobj))))
    return problems


def diff(want, got):
    rows = []
    for i in range(max(len(want), len(got))):
        a = want[i] if i < len(want) else None
        b = got[i] if i < len(got) else None
        if a != b:
            rows.append("  #%d want %r\n      got  %r" % (i, a, b))
        if len(rows) >= 8:
            rows.append("  ...")
            break
    return "\n".join(rows)
