#!/usr/bin/env python3
"""quenlark-dump --find with a symbol as llvm-nm prints it: every symbol that
llvm-nm-19 prints for an import member (the thunk's, the IAT slot's __imp_
one, and on ARM64EC the unmangled and __imp_aux_ ones) finds that member, in
libraries written by llvm-dlltool-19 and binutils dlltool and in members
written here from named fields; then a table of names, decorated as i386's
calling conventions decorate them, and of names that only look alike.

    find_symbols_test.py --dump PROGRAM [--emulator A|B|...] --workdir DIR
        --dlltool LLVM_DLLTOOL --nm LLVM_NM --ar LLVM_AR (and binutils dlltool on the PATH)
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libwriter import Import, Library  # noqa: E402
from archive_writer import IMPORT_DATA, NAME_EXPORTAS, NAME_NAME  # noqa: E402

ARGS = None
I386, X64, ARM64, ARM64EC, ARM64X = 0x14C, 0x8664, 0xAA64, 0xA641, 0xA64E
MEMBER_HEADER_SIZE = 60

# The .def texts of the tool-written libraries: (file, tool words, text).
# Each tool run names its DLL k.dll.
I386_EXPORTS = """LIBRARY k.dll
EXPORTS
  CreateFileW@28
  cdecl_call
  @fast_call@8
  ?Draw@Widget@@QAEXH@Z
  counter DATA
  limit CONSTANT
  ByOrdinal @5 NONAME
"""
WIDE_EXPORTS = """LIBRARY k.dll
EXPORTS
  CreateFileW
  _under
  ?Draw@Widget@@QEAAXH@Z
  counter DATA
  limit CONSTANT
  ByOrdinal @5 NONAME
"""
EC_EXPORTS = """LIBRARY k.dll
EXPORTS
  CreateFileW
  #hashed
  ?Draw@Widget@@QEAAXH@Z
  ?Tagged@@$$hYAXXZ
  counter DATA
  #hashed_data DATA
  ByOrdinal @5 NONAME
"""
TOOL_LIBRARIES = [
    ("llvm-i386.lib", ["llvm", "-m", "i386"], I386_EXPORTS),
    ("llvm-i386-k.lib", ["llvm", "-m", "i386", "-k"], I386_EXPORTS),
    ("llvm-x64.lib", ["llvm", "-m", "i386:x86-64"], WIDE_EXPORTS),
    ("llvm-arm64.lib", ["llvm", "-m", "arm64"], WIDE_EXPORTS),
    ("llvm-arm64ec.lib", ["llvm", "-m", "arm64ec"], EC_EXPORTS),
    ("libgnu-i386.a", ["gnu", "i686-w64-mingw32-"], I386_EXPORTS),
    ("libgnu-i386-k.a", ["gnu", "i686-w64-mingw32-", "-k"], I386_EXPORTS),
    ("libgnu-x64.a", ["gnu", "x86_64-w64-mingw32-"], WIDE_EXPORTS),
]

# Members no tool writes: ARM64EC symbols with "$$h" where llvm-nm still
# unmangles them (elsewhere than LLVM puts it, at the end, twice) under name
# types whose import name is the symbol, so that only the unmangling finds them.
CRAFTED = [
    Import("?Odd$$h@@YAXXZ", "k.dll", machine=ARM64EC),
    Import("?End@@YAXXZ$$h", "k.dll", machine=ARM64EC),
    Import("?Two@@$$h$$hYAXXZ", "k.dll", machine=ARM64EC),
    Import("#hybrid", "k.dll", machine=ARM64X),
    Import("?Hybrid@@$$hYAXXZ", "k.dll", machine=ARM64X),
    Import("#data_only", "k.dll", machine=ARM64EC, type=IMPORT_DATA),
    Import("#", "k.dll", machine=ARM64EC),
    Import("plain_ec", "k.dll", machine=ARM64EC),
    Import("#not_ec", "k.dll", machine=ARM64),
]


def run(*args):
    process = subprocess.run(ARGS.emulator + [ARGS.dump, *args], cwd=ARGS.workdir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120)
    err = process.stderr.replace(b"\r\n", b"\n") if ARGS.emulator else process.stderr
    return process.returncode, process.stdout, err


def tool(*words):
    done = subprocess.run([str(w) for w in words], cwd=ARGS.workdir, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(map(str, words)), done.stderr.decode()))
    return done.stdout.decode("latin-1")


def make_libraries():
    names = []
    for name, how, text in TOOL_LIBRARIES:
        definition = os.path.join(ARGS.workdir, name + ".def")
        with open(definition, "w") as f:
            f.write(text)
        if how[0] == "llvm":
            tool(ARGS.dlltool, *how[1:], "-d", definition, "-l", name)
        else:
            tool(how[1] + "dlltool", *how[2:], "-d", definition, "-l", name)
        names.append(name)
    with open(os.path.join(ARGS.workdir, "crafted.lib"), "wb") as f:
        f.write(Library(CRAFTED).bytes())
    names.append("crafted.lib")
    return names


def nm_symbols_by_offset(library):
    """Each member's defined symbols as llvm-nm prints them, by the position
    of the member's data (llvm-ar's offsets: both go in file order)."""
    offsets = [int(line.rsplit(" ", 1)[1], 16)
               for line in tool(ARGS.ar, "tO", library).splitlines() if line]
    blocks = re.split(r"\n\n(?=[^\n]*:\n)", "\n" + tool(ARGS.nm, library))
    blocks = [b.strip("\n") for b in blocks if b.strip("\n")]
    if len(blocks) != len(offsets):
        sys.exit("%s: llvm-nm shows %d members, llvm-ar %d" % (library, len(blocks), len(offsets)))
    symbols = {}
    for offset, block in zip(offsets, blocks):
        defined = []
        for line in block.split("\n")[1:]:
            kind, name = line[9:10], line[11:]
            if kind.isupper() and kind != "U":
                defined.append(name)
        symbols[offset] = defined
    return symbols


def imports_by_library(libraries):
    """Each library's import records as --json lists them: one run over them all,
    its objects split by their file."""
    status, out, err = run("--json", "--imports-only", *libraries)
    if status != 0:
        sys.exit("%s: --json: status %d: %s" % (" ".join(libraries), status, err.decode()))
    imports = {library: [] for library in libraries}
    for line in out.decode().splitlines():
        record = json.loads(line)
        imports[record["file"]].append(record)
    return imports


def find(names, libraries):
    """(status, each library's lines, stderr) of one run of --find NAME... -H
    LIBRARY...: a line goes to the library its path names; one that names none
    goes to None."""
    status, out, err = run(*[w for name in names for w in ("--find", name)], "-H", *libraries)
    lines = {library: [] for library in libraries + [None]}
    for line in out.decode("latin-1").splitlines():
        library = next((l for l in libraries if line.startswith(l + ":")), None)
        lines[library].append(line if library is None else line[len(library) + 1:])
    return status, lines, err


def model_checks(library, imports, problems):
    """(name, library, the member's line) for every symbol llvm-nm prints for an
    import member of `library`."""
    symbols = nm_symbols_by_offset(library)
    if not imports:
        problems.append("%s: no imports" % library)
    checks = []
    for record in imports:
        names = symbols.get(record["offset"] + MEMBER_HEADER_SIZE)
        if not names:
            problems.append("%s: llvm-nm shows no symbols for member %d" %
                            (library, record["member"]))
            continue
        # The unmangled "#" has no name to ask for.
        checks += [(name, library, record["line"]) for name in names if name]
    return checks


def check_model(checks, found, problems):
    """Every symbol llvm-nm prints for an import member finds that member."""
    for name, library, line in checks:
        status, lines, err = found[name]
        if status != 0 or line not in lines[library]:
            problems.append("%s: --find %s: status %d, lines %r; want %r (%s)" %
                            (library, name, status, lines[library], line, err.decode()))


# (label, library, name, the lines found; none: status 3 and its message).
ROWS = [
    ("i386 stdcall, the IAT slot", "llvm-i386.lib", "__imp__CreateFileW@28",
     ["[code] [noprefix] [0] _CreateFileW@28 (k.dll)"]),
    ("i386 stdcall undecorated (-k), the IAT slot", "llvm-i386-k.lib", "__imp__CreateFileW@28",
     ["[code] [undecorate] [0] _CreateFileW@28 (k.dll)"]),
    ("i386 stdcall, the IAT slot of a GNU library", "libgnu-i386.a", "__imp__CreateFileW@28",
     ["[code] [noprefix] [8] _CreateFileW@28 (k.dll)"]),
    ("i386 cdecl, the IAT slot", "llvm-i386.lib", "__imp__cdecl_call",
     ["[code] [noprefix] [0] _cdecl_call (k.dll)"]),
    ("i386 fastcall, the IAT slot: no C prefix", "llvm-i386.lib", "__imp_@fast_call@8",
     ["[code] [name] [0] @fast_call@8 (k.dll)"]),
    ("i386 C++, the IAT slot", "llvm-i386.lib", "__imp_?Draw@Widget@@QAEXH@Z",
     ["[code] [name] [0] ?Draw@Widget@@QAEXH@Z (k.dll)"]),
    ("i386 data, the IAT slot", "llvm-i386.lib", "__imp__counter",
     ["[data] [noprefix] [0] _counter (k.dll)"]),
    ("i386 by ordinal, the IAT slot", "llvm-i386.lib", "__imp__ByOrdinal",
     ["[code] [ordinal] [5] _ByOrdinal (k.dll)"]),
    ("x86-64, the IAT slot", "llvm-x64.lib", "__imp_CreateFileW",
     ["[code] [name] [0] CreateFileW (k.dll)"]),
    ("x86-64, the IAT slot of a GNU library", "libgnu-x64.a", "__imp_CreateFileW",
     ["[code] [name] [7] CreateFileW (k.dll)"]),
    ("x86-64 data, the IAT slot", "llvm-x64.lib", "__imp_counter",
     ["[data] [name] [0] counter (k.dll)"]),
    ("ARM64EC, the IAT slot of #hashed", "llvm-arm64ec.lib", "__imp_hashed",
     ["[code] [???] [0] #hashed (k.dll)"]),
    ("ARM64EC, the aux IAT slot of a C++ name", "llvm-arm64ec.lib",
     "__imp_aux_?Tagged@@YAXXZ", ["[code] [???] [0] ?Tagged@@$$hYAXXZ (k.dll)"]),
    ("ARM64EC C++ under [name], unmangled", "crafted.lib", "?Odd@@YAXXZ",
     ["[code] [name] [0] ?Odd$$h@@YAXXZ (k.dll)"]),
    ("ARM64X, the IAT slot of #hybrid", "crafted.lib", "__imp_hybrid",
     ["[code] [name] [0] #hybrid (k.dll)"]),
    # Names that only look alike.
    ("i386: the x86-64 form of a stdcall IAT slot", "llvm-i386.lib", "__imp_CreateFileW", None),
    ("i386: the IAT slot without the decoration", "llvm-i386.lib", "__imp__CreateFileW", None),
    ("i386: the cdecl IAT slot without the C prefix", "llvm-i386.lib", "__imp_cdecl_call", None),
    ("i386: a fastcall IAT slot with a C prefix", "llvm-i386.lib", "__imp__@fast_call@8", None),
    ("x86-64: an i386 IAT slot's C prefix", "llvm-x64.lib", "__imp__CreateFileW", None),
    ("x86-64: one '_' short of __imp_", "llvm-x64.lib", "_imp_CreateFileW", None),
    ("x86-64: __imp_ twice", "llvm-x64.lib", "__imp___imp_CreateFileW", None),
    ("x86-64: __imp_ in another case", "llvm-x64.lib", "__IMP_CreateFileW", None),
    ("x86-64: __imp_ alone", "llvm-x64.lib", "__imp_", None),
    ("x86-64: part of the IAT slot", "llvm-x64.lib", "__imp_CreateFile", None),
    ("x86-64: no aux IAT slot but on ARM64EC", "llvm-x64.lib", "__imp_aux_CreateFileW", None),
    ("arm64: '#' is unmangled on ARM64EC alone", "crafted.lib", "__imp_not_ec", None),
    ("ARM64EC: the IAT slot of the mangled name", "llvm-arm64ec.lib", "__imp_#hashed", None),
    ("ARM64EC: data has no aux IAT slot", "llvm-arm64ec.lib", "__imp_aux_hashed_data", None),
    ("ARM64EC: data has no unmangled thunk", "crafted.lib", "data_only", None),
    ("ARM64EC: \"$$h\" at the end is kept", "crafted.lib", "?End@@YAXXZ", None),
    ("ARM64EC: only the first \"$$h\" goes", "crafted.lib", "?Two@@YAXXZ", None),
]


def check_found(label, library, name, want, found, problems):
    status, lines, err = found[name]
    got = (status, lines[library], lines[None], err)
    if got != (0, want, [], b""):
        problems.append("%s: --find %s: got %r, want %r" % (label, name, got, (0, want, [], b"")))


def check_not_found(rows):
    """The names of `rows` (each of one library) match nothing there: each named
    on standard error, status 3. Asked in one run; if that run is not the answer,
    each row alone, to name the rows at fault."""
    library = rows[0][1]
    names = [name for _, _, name, _ in rows]
    expected = (3, [], b"".join(b"quenlark-dump: no import named %s\n" % n.encode() for n in names))
    status, lines, err = find(names, [library])
    if (status, lines[library] + lines[None], err) == expected:
        return [[] for _ in rows]
    found = []
    for label, _, name, _ in rows:
        status, lines, err = find([name], [library])
        alone = (3, [], b"quenlark-dump: no import named %s\n" % name.encode())
        got = (status, lines[library] + lines[None], err)
        found.append([] if got == alone else
                     ["%s: --find %s: got %r, want %r" % (label, name, got, alone)])
    if not any(found):
        found[0] = ["--find %s in one run over %s: got %r, want %r" %
                    (" --find ".join(names), library, (status, lines, err), expected)]
    return found


def report(label, problems):
    print("%s: %s" % ("FAIL" if problems else "ok", label))
    for problem in problems:
        print("    " + problem)
    return bool(problems)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--dlltool", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--ar", required=True)
    ARGS = parser.parse_args()
    ARGS.emulator = [w for w in ARGS.emulator.split("|") if w]
    shutil.rmtree(ARGS.workdir, ignore_errors=True)
    os.makedirs(ARGS.workdir)

    # One run per name asked for, over every library where it must find
    # something (the lines split by their path), and one per library for the
    # names that must find nothing there: a Windows program starts in seconds
    # under emulation.
    libraries = make_libraries()
    imports = imports_by_library(libraries)
    problems = {library: [] for library in libraries}
    checks = {library: model_checks(library, imports[library], problems[library])
              for library in libraries}
    wanted = {}
    for name, library, _ in [c for library in libraries for c in checks[library]]:
        wanted.setdefault(name, []).append(library)
    for _, library, name, want in ROWS:
        if want is not None:
            wanted.setdefault(name, []).append(library)
    found = {name: find([name], sorted(set(libs), key=libs.index))
             for name, libs in wanted.items()}

    failures = 0
    for library in libraries:
        check_model(checks[library], found, problems[library])
        failures += report("llvm-nm's symbols of " + library, problems[library])
    absent = {}
    for row in ROWS:
        if row[3] is None:
            absent.setdefault(row[1], []).append(row)
    absent_problems = {}
    for rows in absent.values():
        for row, row_problems in zip(rows, check_not_found(rows)):
            absent_problems[row[0]] = row_problems
    for label, library, name, want in ROWS:
        row_problems = absent_problems.get(label, [])
        if want is not None:
            check_found(label, library, name, want, found, row_problems)
        failures += report(label, row_problems)
    if failures:
        sys.exit("%d of the checks failed" % failures)


if __name__ == "__main__":
    main()
