#!/usr/bin/env python3
"""Writes the DLLs the export reader and quenlark-dump --against are tested on,
and what an independent reader makes of their exports.

The crafted DLLs are built by the mingw-w64 cross compilers from the sources and
.def files in dlls/, for both machines:

    OUT/crafted/x86-64/widgets.dll    OUT/crafted/i386/widgets.dll    (and gadgets.dll)

Then llvm-readobj --coff-exports reads those and Wine's DLLs (every one of both
folders, or with --few a handful: the Windows builds' tests run under Wine, one
program start per test, and need no more), and OUT/exports.txt gets, per DLL:

    dll PATH MACHINE ORACLE             MACHINE in hex; ORACLE the tool that read it
    export ORDINAL NAME ADDRESS         NAME in hex, or - for none; ADDRESS in hex
    forward ORDINAL NAME TEXT           TEXT, the forwarder, in hex

leaving out the ordinals that export nothing (address 0, no name). llvm-readobj
stops at a DLL with no names whose ordinal table's RVA is 0 (Wine's msnet32.dll
and vga.dll, i386 vcruntime140_1.dll: "RVA 0x0 for export ordinal table not
found"); those are read by binutils' objdump -p instead, and named so.
"""

import argparse
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import readobj  # noqa: E402

MACHINES = {
    # folder: (cross prefix, IMAGE_FILE_MACHINE_*, llvm-readobj's format word)
    "x86-64": ("x86_64-w64-mingw32", 0x8664, "COFF-x86-64"),
    "i386": ("i686-w64-mingw32", 0x14c, "COFF-i386"),
}

CRAFTED = {
    # DLL: (C source, .def file)
    "widgets.dll": ("widgets.c", "widgets.def"),
    "gadgets.dll": ("gadgets.c", "gadgets.def"),
}

# For --few: some of each kind (forwarders, ordinals only, an ordinal base past
# 1, llvm-readobj's refusal).
FEW = ["kernel32.dll", "comctl32.dll", "msnet32.dll", "ws2_32.dll", "d3d12.dll"]


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(map(str, command)),
                                          done.stderr.decode(errors="replace")))
    return done.stdout


def build_crafted(out):
    dlls = []
    for machine, (prefix, _, _) in MACHINES.items():
        folder = out / "crafted" / machine
        folder.mkdir(parents=True, exist_ok=True)
        for dll, (source, definitions) in CRAFTED.items():
            target = folder / dll
            # No runtime and no entry point: the exports are all there is.
            run([prefix + "-gcc", "-shared", "-nostdlib", "-Wl,-e,0", "-Wl,--no-insert-timestamp",
                 "-Wl,--enable-stdcall-fixup", "-o", target, HERE / "dlls" / source,
                 HERE / "dlls" / definitions])
            dlls.append((target, machine))
    return dlls


def readobj_blocks(text):
    """(path, format, [(ordinal, name, rva or None, forwarder or None)]) per File: block."""
    for path, form, rest in readobj.file_blocks(text):
        exports = []
        for entry in re.findall(r"^Export \{\n(.*?)^\}", rest, flags=re.M | re.S):
            fields = dict(line.strip().split(": ", 1) if ": " in line.strip()
                          else (line.strip().rstrip(":"), "")
                          for line in entry.split("\n") if line.strip())
            rva = int(fields["RVA"], 16) if "RVA" in fields else None
            exports.append((int(fields["Ordinal"]), fields.get("Name", ""), rva,
                            fields.get("ForwardedTo")))
        yield path, form, exports


def read_with_readobj(tool, paths):
    """Every DLL llvm-readobj reads, and those it stops at. It reads many files in
    one run but ends the run at the first it refuses: the rest go to the next."""
    read, refused = {}, []
    rest = list(paths)
    while rest:
        done = subprocess.run([tool, "--coff-exports"] + [str(p) for p in rest],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for path, form, exports in readobj_blocks(done.stdout.decode("latin-1")):
            read[path] = (form, exports)
        if done.returncode == 0:
            break
        stopped = re.search(r"error: '([^']*)'", done.stderr.decode("latin-1"))
        if not stopped or stopped.group(1) not in [str(p) for p in rest]:
            sys.exit("llvm-readobj failed: %s" % done.stderr.decode(errors="replace"))
        at = [str(p) for p in rest].index(stopped.group(1))
        read.pop(stopped.group(1), None)
        refused.append(rest[at])
        rest = rest[at + 1:]
    return read, refused


def read_with_objdump(objdump, path):
    """objdump -p's export address table and name table."""
    text = run([objdump, "-p", path]).decode("latin-1")
    base = int(re.search(r"^Export Address Table -- Ordinal Base (\d+)", text, re.M).group(1))
    names = {}
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for index, name in re.findall(r"^\t\[\s*(\d+)\] (.*)$", table[1].split("\n\n")[0], re.M):
            names.setdefault(int(index), []).append(name)
    exports = []
    for index, rva, kind, forwarder in re.findall(
            r"^\t\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) (Export|Forwarder) RVA(?: -- (.*))?$",
            text, re.M):
        for name in names.get(int(index), [""]):
            exports.append((base + int(index), name, None if forwarder else int(rva, 16),
                            forwarder or None))
    return exports


def write_exports(out, dlls, tool):
    """`dlls`: (path, machine folder) pairs; `tool` llvm-readobj."""
    read, refused = read_with_readobj(tool, [path for path, _ in dlls])
    lines = []
    for dll, machine in dlls:
        prefix, number, form = MACHINES[machine]
        if dll in refused:
            exports, oracle = read_with_objdump(prefix + "-objdump", dll), "objdump"
        else:
            read_form, exports = read[str(dll)]
            if read_form != form:
                sys.exit("%s: llvm-readobj says %s, not %s" % (dll, read_form, form))
            oracle = "llvm-readobj"
        lines.append("dll %s %x %s" % (dll, number, oracle))
        for ordinal, name, rva, forwarder in exports:
            if forwarder is not None:
                lines.append("forward %d %s %s" % (ordinal, readobj.hexed(name),
                                                   readobj.hexed(forwarder)))
            elif name or rva:
                lines.append("export %d %s %x" % (ordinal, readobj.hexed(name), rva))
    (out / "exports.txt").write_text("\n".join(lines) + "\n")
    return refused


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--out", required=True, type=pathlib.Path)
    options.add_argument("--readobj", required=True)
    options.add_argument("--wine", action="append", default=[], metavar="MACHINE=FOLDER",
                         help="a folder of Wine's DLLs of a machine, x86-64 or i386 (repeatable)")
    options.add_argument("--few", action="store_true",
                         help="only a handful of each Wine folder's DLLs")
    args = options.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    dlls = build_crafted(args.out)
    for given in args.wine:
        machine, _, folder = given.partition("=")
        found = sorted(pathlib.Path(folder).glob("*.dll"))
        if args.few:
            found = [dll for dll in found if dll.name in FEW]
        if not found:
            sys.exit("no DLLs in %s" % folder)
        dlls += [(dll, machine) for dll in found]
    refused = write_exports(args.out, dlls, args.readobj)
    print("%d DLLs read by llvm-readobj, %d by objdump (%s)" %
          (len(dlls) - len(refused), len(refused), ", ".join(str(d) for d in refused)))


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
