#!/usr/bin/env python3
"""Writes the programs the import reader is tested on, and what an independent
reader makes of their imports.

The fixture is built with LLVM 19 from fixtures/, for each machine: the import
libraries of widgets.dll and gadgets.dll by llvm-dlltool from their .def files,
hello.c compiled by clang, and linked by lld-link with gadgets.dll delay-loaded:

    OUT/fixtures/x86-64/hello.exe    OUT/fixtures/i386/hello.exe    OUT/fixtures/arm64/hello.exe

Then llvm-readobj --coff-imports reads those and every PE image of Wine's
folders (a file with an MZ header and a PE signature, whatever its name; with
--few a handful of them: the Windows builds' tests run under Wine and need no
more), and OUT/imports.txt gets, per file:

    file PATH MACHINE                MACHINE in hex
    import DLL NAME NUMBER           DLL and NAME in hex, NAME - for none
    delay DLL NAME NUMBER            NUMBER the hint of an import by name, else its ordinal

in the order llvm-readobj lists them.
"""

import argparse
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import readobj  # noqa: E402

MACHINES = {
    # folder: (clang target, llvm-dlltool machine, lld-link machine)
    "x86-64": ("x86_64-pc-windows-msvc", "i386:x86-64", "x64"),
    "i386": ("i686-pc-windows-msvc", "i386", "x86"),
    "arm64": ("aarch64-pc-windows-msvc", "arm64", "arm64"),
}

FORMATS = {"COFF-x86-64": 0x8664, "COFF-i386": 0x14C, "COFF-ARM64": 0xAA64}

# For --few: some of each kind (many DLLs, imports by ordinal, a console program).
FEW = ["notepad.exe", "kernel32.dll", "comctl32.dll", "shell32.dll", "cmd.exe"]


def run(command):
    done = subprocess.run([str(c) for c in command], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(map(str, command)),
                                          done.stderr.decode(errors="replace")))
    return done.stdout


def build_fixtures(out, clang, dlltool, lld):
    programs = []
    for machine, (target, dlltool_machine, lld_machine) in MACHINES.items():
        folder = out / "fixtures" / machine
        folder.mkdir(parents=True, exist_ok=True)
        for dll in ("widgets", "gadgets"):
            run([dlltool, "-m", dlltool_machine, "-d", HERE / "fixtures" / (dll + ".def"),
                 "-l", folder / (dll + ".lib")])
        run([clang, "--target=" + target, "-c", HERE / "fixtures" / "hello.c",
             "-o", folder / "hello.obj"])
        # No runtime, no timestamp: the same bytes on every run.
        run([lld, "/machine:" + lld_machine, "/entry:start", "/subsystem:console",
             "/nodefaultlib", "/Brepro", "/out:%s" % (folder / "hello.exe"),
             folder / "hello.obj", folder / "widgets.lib", folder / "gadgets.lib",
             "/delayload:gadgets.dll"])
        programs.append(folder / "hello.exe")
    return programs


def readobj_lines(text):
    """(path, [line]) per file llvm-readobj --coff-imports read."""
    for path, (form, imports) in readobj.pe_imports(text).items():
        if form not in FORMATS:
            sys.exit("%s: llvm-readobj says %s" % (path, form))
        yield path, ["file %s %x" % (path, FORMATS[form])] + [
            "%s %s %s %d" % (table, readobj.hexed(dll), readobj.hexed(name), number)
            for table, dll, name, number in imports]


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--out", required=True, type=pathlib.Path)
    options.add_argument("--readobj", required=True)
    options.add_argument("--clang", required=True)
    options.add_argument("--dlltool", required=True)
    options.add_argument("--lld", required=True)
    options.add_argument("--wine", action="append", default=[], metavar="FOLDER",
                         help="a folder of Wine's PE files (repeatable)")
    options.add_argument("--few", action="store_true",
                         help="only a handful of each Wine folder's files")
    args = options.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    files = build_fixtures(args.out, args.clang, args.dlltool, args.lld)
    for folder in args.wine:
        found = [p for p in sorted(pathlib.Path(folder).iterdir())
                 if p.is_file() and readobj.is_pe(p)]
        if args.few:
            found = [p for p in found if p.name in FEW]
        if not found:
            sys.exit("no PE files in %s" % folder)
        files += found
    text = run([args.readobj, "--coff-imports"] + files).decode("latin-1")
    read = dict(readobj_lines(text))
    lines = []
    for path in files:
        if str(path) not in read:
            sys.exit("llvm-readobj did not list %s" % path)
        lines += read[str(path)]
    (args.out / "imports.txt").write_text("\n".join(lines) + "\n")
    print("%d files, %d imports" % (len(files), sum(1 for line in lines if not line.startswith("file "))))


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
