#!/usr/bin/env python3
"""Tiny programs and DLLs for whole-load tests, made with LLVM 19.

For each machine (x86-64 and i386) it writes, under OUT/MACHINE/:
  dlls/      base.dll, fwd.dll (forwarders: to base by name and by ordinal,
             to a name base lacks, to a DLL that is not there, into a loop
             with loop.dll), loop.dll, lazy.dll (delay loaded), deep.dll
             (imports base), broken.dll (imports a name base lacks),
             kernelbase.dll (the host of api-ms-win-core-file-l1-2-* in
             Wine's schema) and a copy of Wine's apisetschema.dll;
  other/     base.dll of the other machine, to plant ahead of dlls/;
  programs/  one program per case (see CASES), linked against import
             libraries llvm-dlltool writes from .def texts;
and OUT/expected.json: for each machine and run (a program and its folders),
the status and the problems a whole load must report. Every program's
imports and the forwarders are checked with llvm-readobj before anything
is left for a test.

Sources are C compiled with `clang --target=...-pc-windows-msvc -c`; DLLs
and programs are linked by lld-link with /nodefaultlib, DLLs with /noentry.
A program that delay loads brings its own __delayLoadHelper2 (never called).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import readobj  # noqa: E402

MACHINES = {
    # label: (clang target, lld-link /machine, llvm-dlltool -m, readobj Format)
    "x86-64": ("x86_64-pc-windows-msvc", "x64", "i386:x86-64", "COFF-x86-64"),
    "i386": ("i686-pc-windows-msvc", "x86", "i386", "COFF-i386"),
}
OTHER = {"x86-64": "i386", "i386": "x86-64"}

# DLLs: their own functions, their forwarders (/export:NAME=DLL.TARGET) and
# the import libraries they link against.
DLLS = {
    "base": {"functions": ["BaseOne", "BaseTwo"]},
    "fwd": {
        "functions": ["FwdOwn"],
        "forwards": {
            "Forwarded": "base.BaseOne",
            "ForwardedByOrdinal": "base.#2",
            "Gone": "base.Missing",
            "ToNowhere": "nowhere.Thing",
            "LoopA": "loop.LoopB",
        },
    },
    "loop": {"functions": ["LoopOwn"], "forwards": {"LoopB": "fwd.LoopA"}},
    "lazy": {"functions": ["LazyOne"]},
    "deep": {"functions": ["DeepOne"], "calls": ["BaseOne"], "libs": ["base"],
             "imports": [("Import", "base.dll", "BaseOne")]},
    "broken": {"functions": ["BrokenOne"], "calls": ["NotInBase"], "libs": ["base"],
               "imports": [("Import", "base.dll", "NotInBase")]},
    "kernelbase": {"functions": ["DemoFile"]},
    # Loaded only by a delay import: its own problems fail at the first call.
    "lazybroken": {"functions": ["LazyBrokenOne"], "calls": ["NotInBase"], "libs": ["base"],
                   "imports": [("Import", "base.dll", "NotInBase")]},
}

# Import libraries from .def texts: (LIBRARY, exports). "NAME @N NONAME" is an
# import by ordinal. They may declare what the DLL lacks.
DEFS = {
    "base": ("base.dll", ["BaseOne", "NotInBase", "BaseTwo @2 NONAME"]),
    "fwd": ("fwd.dll", ["Forwarded", "ForwardedByOrdinal", "Gone", "ToNowhere", "LoopA"]),
    "lazy": ("lazy.dll", ["LazyOne", "LazyMissing"]),
    "deep": ("deep.dll", ["DeepOne"]),
    "broken": ("broken.dll", ["BrokenOne"]),
    "apiset": ("api-ms-win-core-file-l1-2-0.dll", ["DemoFile", "DemoGone"]),
    "apinone": ("api-ms-win-core-nothing-l1-1-0.dll", ["NoThing"]),
    "lazybroken": ("lazybroken.dll", ["LazyBrokenOne"]),
    "nowhere": ("nowhere.dll", ["Thing"]),
}

# Programs: the functions they call, the libraries, the delay-loaded DLLs,
# and what llvm-readobj must list: (table, DLL, "name" or "#ordinal").
PROGRAMS = {
    "whole": {
        "calls": ["BaseOne", "BaseTwo", "Forwarded", "ForwardedByOrdinal", "DemoFile", "LazyOne",
                  "DeepOne"],
        "libs": ["base", "fwd", "apiset", "lazy", "deep"],
        "delay": ["lazy.dll"],
        "imports": [("Import", "base.dll", "BaseOne"), ("Import", "base.dll", "#2"),
                    ("Import", "fwd.dll", "Forwarded"), ("Import", "fwd.dll", "ForwardedByOrdinal"),
                    ("Import", "api-ms-win-core-file-l1-2-0.dll", "DemoFile"),
                    ("Import", "deep.dll", "DeepOne"), ("DelayImport", "lazy.dll", "LazyOne")],
    },
    "missing_name": {"calls": ["NotInBase"], "libs": ["base"],
                     "imports": [("Import", "base.dll", "NotInBase")]},
    "missing_dll": {"calls": ["Thing"], "libs": ["nowhere"],
                    "imports": [("Import", "nowhere.dll", "Thing")]},
    "forward_gone": {"calls": ["Gone"], "libs": ["fwd"], "imports": [("Import", "fwd.dll", "Gone")]},
    "forward_nowhere": {"calls": ["ToNowhere"], "libs": ["fwd"],
                        "imports": [("Import", "fwd.dll", "ToNowhere")]},
    "forward_loop": {"calls": ["LoopA"], "libs": ["fwd"], "imports": [("Import", "fwd.dll", "LoopA")]},
    "delay_missing": {"calls": ["LazyMissing"], "libs": ["lazy"], "delay": ["lazy.dll"],
                      "imports": [("DelayImport", "lazy.dll", "LazyMissing")]},
    "in_chain": {"calls": ["BrokenOne"], "libs": ["broken"],
                 "imports": [("Import", "broken.dll", "BrokenOne")]},
    "base_only": {"calls": ["BaseOne"], "libs": ["base"], "imports": [("Import", "base.dll", "BaseOne")]},
    "delay_chain": {"calls": ["LazyBrokenOne"], "libs": ["lazybroken"], "delay": ["lazybroken.dll"],
                    "imports": [("DelayImport", "lazybroken.dll", "LazyBrokenOne")]},
    "api_missing": {"calls": ["DemoGone"], "libs": ["apiset"],
                    "imports": [("Import", "api-ms-win-core-file-l1-2-0.dll", "DemoGone")]},
    "api_unknown": {"calls": ["NoThing"], "libs": ["apinone"],
                    "imports": [("Import", "api-ms-win-core-nothing-l1-1-0.dll", "NoThing")]},
}


def problem(kind, dll, name, chain, forwarded=(), delay=False):
    return {"problem": kind, "dll": dll, "import": name, "chain": list(chain),
            "forwarded": list(forwarded), "delay": delay}


# Runs: a program against folders (names under OUT/MACHINE/), the status and
# the problems, by the rules of a whole load.
RUNS = [
    ("whole", ["dlls"], 0, []),
    ("whole", ["other", "dlls"], 0, []),
    ("base_only", ["other"], 12, [problem("other machine", "base.dll", "BaseOne", ["base_only.exe"])]),
    ("missing_name", ["dlls"], 12,
     [problem("not exported", "base.dll", "NotInBase", ["missing_name.exe"])]),
    ("missing_dll", ["dlls"], 4, [problem("no DLL", "nowhere.dll", "Thing", ["missing_dll.exe"])]),
    ("forward_gone", ["dlls"], 12,
     [problem("not exported", "fwd.dll", "Gone", ["forward_gone.exe"], ["base.Missing"])]),
    ("forward_nowhere", ["dlls"], 4,
     [problem("no DLL", "fwd.dll", "ToNowhere", ["forward_nowhere.exe"], ["nowhere.Thing"])]),
    ("forward_loop", ["dlls"], 12,
     [problem("forward loop", "fwd.dll", "LoopA", ["forward_loop.exe"],
              ["loop.LoopB", "fwd.LoopA"])]),
    ("delay_missing", ["dlls"], 12,
     [problem("not exported", "lazy.dll", "LazyMissing", ["delay_missing.exe"], delay=True)]),
    ("in_chain", ["dlls"], 12,
     [problem("not exported", "base.dll", "NotInBase", ["in_chain.exe", "broken.dll"])]),
    ("delay_chain", ["dlls"], 12,
     [problem("not exported", "base.dll", "NotInBase", ["delay_chain.exe", "lazybroken.dll"],
              delay=True)]),
    ("api_missing", ["dlls"], 12,
     [problem("not exported", "api-ms-win-core-file-l1-2-0.dll", "DemoGone", ["api_missing.exe"])]),
    ("api_unknown", ["dlls"], 4,
     [problem("no DLL", "api-ms-win-core-nothing-l1-1-0.dll", "NoThing", ["api_unknown.exe"])]),
]

DELAY_HELPER = """
/* The delay-load helper the linker asks for; these programs never run. */
void *__stdcall __delayLoadHelper2(const void *descriptor, void **slot) {
  (void)descriptor;
  (void)slot;
  return 0;
}
"""


def run(command, **kwargs):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            **kwargs)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def source(functions, calls, entry, delay):
    lines = [f"int {name}(void);" for name in calls]
    lines += [f"__declspec(dllexport) int {name}(void) {{ return {i + 1}; }}"
              for i, name in enumerate(functions)]
    if entry:
        lines.append("int mainCRTStartup(void) { return " +
                     (" + ".join(f"{name}()" for name in calls) or "0") + "; }")
    elif calls:
        lines.append("int Uses(void) { return " + " + ".join(f"{name}()" for name in calls) + "; }")
    return "\n".join(lines) + "\n" + (DELAY_HELPER if delay else "")


class Toolchain:
    def __init__(self, args, machine, work):
        self.args, self.work = args, work
        self.target, self.link_machine, self.dlltool_machine, self.format = MACHINES[machine]

    def compile(self, name, text):
        c = os.path.join(self.work, name + ".c")
        with open(c, "w") as f:
            f.write(text)
        obj = os.path.join(self.work, name + ".o")
        run([self.args.clang, f"--target={self.target}", "-O1", "-c", c, "-o", obj])
        return obj

    def import_library(self, name):
        library, exports = DEFS[name]
        def_path = os.path.join(self.work, name + ".def")
        with open(def_path, "w") as f:
            f.write(f"LIBRARY {library}\nEXPORTS\n" + "".join(f"  {e}\n" for e in exports))
        lib = os.path.join(self.work, name + ".lib")
        run([self.args.dlltool, "-m", self.dlltool_machine, "-d", def_path, "-l", lib])
        return lib

    def link(self, objects, out, dll, extra=()):
        command = [self.args.lld_link, "/nologo", "/nodefaultlib", f"/machine:{self.link_machine}",
                   f"/out:{out}"]
        command += ["/dll", "/noentry", "/noimplib"] if dll else ["/subsystem:console", "/entry:mainCRTStartup"]
        run(command + list(extra) + list(objects), cwd=self.work)


def readobj_imports(tool, path):
    """(table, DLL, "name" or "#ordinal") for every import llvm-readobj lists."""
    (_, imports), = readobj.pe_imports(run([tool, "--coff-imports", path])).values()
    return readobj.load_imports(imports)


def readobj_exports(readobj, path):
    """{name: forwarded-to or None} for every export llvm-readobj lists."""
    text = run([readobj, "--coff-exports", path])
    exports = {}
    for block in text.split("Export {")[1:]:
        name = re.search(r"Name: (.*)$", block, re.M)
        forward = re.search(r"ForwardedTo: (.*)$", block, re.M)
        exports[name.group(1) if name else ""] = forward.group(1) if forward else None
    return exports


def describe(problem):
    """A problem as one line, as the C++ tests word one: "KIND DLL!NAME
    [delay] chain=A>B [fwd=X,Y]"."""
    line = f"{problem['problem']} {problem['dll']}!{problem['import']}"
    line += " delay" if problem["delay"] else ""
    line += " chain=" + ">".join(problem["chain"])
    line += " fwd=" + ",".join(problem["forwarded"]) if problem["forwarded"] else ""
    return line


def write_tables(args, out):
    """imports.tsv: every PE file's imports as llvm-readobj decodes them
    ("PATH<TAB>TABLE<TAB>DLL<TAB>NAME or #ORDINAL", PATH from OUT, in file
    order); runs.tsv: "MACHINE<TAB>PROGRAM<TAB>FOLDERS<TAB>STATUS<TAB>PROBLEMS",
    folders and problems joined by "|"."""
    with open(os.path.join(out, "imports.tsv"), "w", newline="\n") as f:
        for machine in MACHINES:
            for folder in ("dlls", "other", "programs"):
                for name in sorted(os.listdir(os.path.join(out, machine, folder))):
                    if name == "apisetschema.dll":
                        continue
                    relative = f"{machine}/{folder}/{name}"
                    f.write(f"{relative}\t-\t-\t-\n")  # the file is known, even with no imports
                    for table, dll, what in readobj_imports(args.readobj, os.path.join(out, relative)):
                        f.write(f"{relative}\t{table}\t{dll}\t{what}\n")
    with open(os.path.join(out, "runs.tsv"), "w", newline="\n") as f:
        for machine in MACHINES:
            for program, folders, status, problems in RUNS:
                f.write(f"{machine}\tprograms/{program}.exe\t{'|'.join(folders)}\t{status}\t"
                        + "|".join(describe(p) for p in problems) + "\n")


def build_machine(args, machine, out):
    work = os.path.join(out, machine, "work")
    dlls = os.path.join(out, machine, "dlls")
    programs = os.path.join(out, machine, "programs")
    for folder in (work, dlls, programs):
        os.makedirs(folder, exist_ok=True)
    tools = Toolchain(args, machine, work)
    libs = {name: tools.import_library(name) for name in DEFS}
    for name, dll in DLLS.items():
        obj = tools.compile(name, source(dll["functions"], dll.get("calls", []), False, False))
        forwards = [f"/export:{export}={target}" for export, target in dll.get("forwards", {}).items()]
        tools.link([obj] + [libs[lib] for lib in dll.get("libs", [])],
                   os.path.join(dlls, name + ".dll"), True, forwards)
        exports = readobj_exports(args.readobj, os.path.join(dlls, name + ".dll"))
        expected = {f: None for f in dll["functions"]}
        expected.update(dll.get("forwards", {}))
        if exports != expected:
            raise SystemExit(f"{machine} {name}.dll: llvm-readobj lists {exports}, not {expected}")
        imports = readobj_imports(args.readobj, os.path.join(dlls, name + ".dll"))
        if imports != dll.get("imports", []):
            raise SystemExit(f"{machine} {name}.dll: llvm-readobj lists {imports}, "
                             f"not {dll.get('imports', [])}")
    shutil.copyfile(args.schema[machine], os.path.join(dlls, "apisetschema.dll"))
    for name, program in PROGRAMS.items():
        delay = program.get("delay", [])
        obj = tools.compile(name, source([], program["calls"], True, bool(delay)))
        exe = os.path.join(programs, name + ".exe")
        tools.link([obj] + [libs[lib] for lib in program["libs"]], exe, False,
                   [f"/delayload:{dll}" for dll in delay])
        imports = readobj_imports(args.readobj, exe)
        if sorted(imports) != sorted(program["imports"]):
            raise SystemExit(f"{machine} {name}.exe: llvm-readobj lists {imports}, "
                             f"not {program['imports']}")
    shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--clang", required=True)
    parser.add_argument("--lld-link", dest="lld_link", required=True)
    parser.add_argument("--dlltool", required=True)
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--schema", action="append", default=[],
                        help="MACHINE=PATH of an apisetschema.dll for that machine's folder")
    args = parser.parse_args()
    args.schema = dict(pair.split("=", 1) for pair in args.schema)
    out = os.path.abspath(args.out)
    if os.path.isdir(out):
        shutil.rmtree(out)
    for machine in MACHINES:
        build_machine(args, machine, out)
    for machine in MACHINES:
        other = os.path.join(out, machine, "other")
        os.makedirs(other, exist_ok=True)
        shutil.copyfile(os.path.join(out, OTHER[machine], "dlls", "base.dll"),
                        os.path.join(other, "base.dll"))
    expected = {machine: [{"program": f"programs/{p}.exe", "folders": folders, "status": status,
                           "problems": problems} for p, folders, status, problems in RUNS]
                for machine in MACHINES}
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1)
        f.write("\n")
    write_tables(args, out)
    print(f"{len(DLLS)} DLLs and {len(PROGRAMS)} programs for each of {', '.join(MACHINES)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
