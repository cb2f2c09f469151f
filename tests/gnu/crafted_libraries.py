#!/usr/bin/env python3
"""GNU-format import libraries made here from .def texts by the tools that
write them, listed by quenlark-dump and compared import by import with the
cross linker's image of them (the same independent path as
debian_libraries.py):

    crafted_libraries.py --dump PROGRAM --work DIR [--jobs N]

binutils dlltool for x86-64 and i686 (plain, -k, --add-stdcall-underscore),
LLVM 14's llvm-dlltool (short import members in a GNU ar archive), GNU ld
--out-implib, and one archive holding several DLLs: code, DATA, CONSTANT,
@N and NONAME ordinals, stdcall and fastcall names, C++ names.

GNU ld takes no short import members, so LLVM 14's libraries are linked by
lld-link-14, one import at a time (/include:__imp_...), each image's import table
read by llvm-readobj; their type comes from llvm-readobj's decoding of the
member.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_libraries  # noqa: E402

WIDGETS = """LIBRARY widgets.dll
EXPORTS
OpenWidget
CloseWidget @7
widget_count DATA
widget_limit CONSTANT
ByNumber @5 NONAME
?Create@Widget@@QEAAXXZ
_under_score
"""

WIDGETS32 = """LIBRARY widgets32.dll
EXPORTS
OpenWidget
CloseWidget@8
_cdecl_style
@FastCall@12
widget_count DATA
widget_limit CONSTANT
ByNumber@4 @9 NONAME
?Create@Widget@@QAEXXZ
"""

GADGETS = """LIBRARY gadgets.dll
EXPORTS
MakeGadget
gadget_count DATA
GadgetByNumber @3 NONAME
"""

SOURCE = """
__declspec(dllexport) int OpenWidget(void) { return 1; }
__declspec(dllexport) int __stdcall CloseWidget(int a, int b) { return a + b; }
__declspec(dllexport) int widget_count = 3;
"""


def run(*argv, cwd=None):
    subprocess.run(list(argv), cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def make_libraries(out, scratch):
    """Writes the libraries into `out`; returns the ld to link each machine's with."""
    defs = {name: write(os.path.join(scratch, name + ".def"), text)
            for name, text in [("widgets", WIDGETS), ("widgets32", WIDGETS32), ("gadgets", GADGETS)]}
    x64, x86 = "x86_64-w64-mingw32-", "i686-w64-mingw32-"
    run(x64 + "dlltool", "-d", defs["widgets"], "-l", os.path.join(out, "x64", "libwidgets.a"))
    run(x86 + "dlltool", "-d", defs["widgets32"], "-l", os.path.join(out, "x86", "libwidgets32.a"))
    run(x86 + "dlltool", "-k", "-d", defs["widgets32"], "-l", os.path.join(out, "x86", "libwidgets32k.a"))
    run(x86 + "dlltool", "-k", "--add-stdcall-underscore", "-d", defs["widgets32"],
        "-l", os.path.join(out, "x86", "libwidgets32u.a"))
    run("llvm-dlltool-14", "-m", "i386:x86-64", "-d", defs["widgets"],
        "-l", os.path.join(out, "short", "llvm14-widgets.a"))
    run("llvm-dlltool-14", "-m", "i386", "-k", "-d", defs["widgets32"],
        "-l", os.path.join(out, "short", "llvm14-widgets32.a"))
    run("llvm-dlltool-14", "-m", "i386", "-d", defs["widgets32"],
        "-l", os.path.join(out, "short", "llvm14-widgets32-plain.a"))
    # GNU ld writes the import library of the DLL it links.
    source = write(os.path.join(scratch, "widgets.c"), SOURCE)
    for prefix, machine in [(x64, "x64"), (x86, "x86")]:
        run(prefix + "gcc", "-shared", "-o", os.path.join(scratch, machine + "-widgets.dll"), source,
            "-Wl,--out-implib," + os.path.join(out, machine, "libwidgets-ld.dll.a"))
    # Several DLLs in one archive: the members of two dlltool libraries.
    run(x64 + "dlltool", "-d", defs["gadgets"], "-l", os.path.join(scratch, "libgadgets.a"))
    members = os.path.join(scratch, "members")
    os.makedirs(members)
    for library in [os.path.join(out, "x64", "libwidgets.a"), os.path.join(scratch, "libgadgets.a")]:
        run(x64 + "ar", "x", library, cwd=members)
    run(x64 + "ar", "rcs", os.path.join(out, "x64", "libtwo-dlls.a"),
        *sorted(os.listdir(members)), cwd=members)


def short_expected(library, scratch):
    """{member index: fields} of a library of short import members, from lld-link and llvm-readobj."""
    decoded = subprocess.run(["llvm-readobj-19", library], stdout=subprocess.PIPE,
                             check=True).stdout.decode("latin-1")
    expected = {}
    for index, block in enumerate(decoded.split("\nFile: ")[1:]):
        if "COFF-import-file" not in block:
            continue
        machine = "x86" if "COFF-import-file-i386" in block else "x64"
        kind = re.search(r"^Type: (\w+)", block, re.M).group(1)
        symbol = re.search(r"^Symbol: (__imp_.*)$", block, re.M).group(1)
        image = os.path.join(scratch, "short.dll")
        run("lld-link-14", "/dll", "/noentry", "/machine:" + machine, "/out:" + image,
            "/include:" + symbol, library)
        table = debian_libraries.image_imports("llvm-readobj-19", image)
        (dll, name, number), = table.values()
        expected[index] = {"symbol": symbol[len("__imp_"):], "type": kind, "dll": dll,
                           "import_name": name, "ordinal" if name is None else "hint": number}
    return expected


def compare_short(dump, folder, scratch):
    """quenlark-dump's records of each library in `folder` against short_expected."""
    problems = []
    compared = 0
    for name in sorted(os.listdir(folder)):
        library = os.path.join(folder, name)
        out = subprocess.run([dump, "--json", library], stdout=subprocess.PIPE, check=True).stdout
        got = {r["member"]: debian_libraries.listed(r)
               for r in map(json.loads, out.decode().splitlines())}
        expected = short_expected(library, scratch)
        if got != expected:
            problems.append("%s: listed %s, linked %s" % (library, got, expected))
        compared += len(expected)
    print("%s: %d short imports agree with lld-link's images" % (folder, compared))
    for line in problems:
        print("MISMATCH " + line)
    return 1 if problems or compared == 0 else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    out = os.path.join(args.work, "libs")
    scratch = os.path.join(args.work, "scratch")
    for folder in [os.path.join(out, "x64"), os.path.join(out, "x86"), os.path.join(out, "short"),
                   scratch]:
        os.makedirs(folder)
    make_libraries(out, scratch)
    status = 0
    for machine, prefix in [("x64", "x86_64-w64-mingw32-"), ("x86", "i686-w64-mingw32-")]:
        sys.argv = [sys.argv[0], "--dump", args.dump, "--folder", os.path.join(out, machine),
                    "--ld", prefix + "ld", "--readobj", "llvm-readobj-19", "--nm", "llvm-nm-19",
                    "--ar", prefix + "ar", "--work", scratch, "--jobs", str(args.jobs)]
        status |= debian_libraries.main()
    status |= compare_short(args.dump, os.path.join(out, "short"), scratch)
    return status


if __name__ == "__main__":
    sys.exit(main())
