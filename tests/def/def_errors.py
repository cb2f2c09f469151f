#!/usr/bin/env python3
"""quenlark-dump --def on what a .def file cannot hold, and on folders it
cannot write: members named on standard error with the rest written, DLL names
that are no safe file names (never a file outside the folder), several
machines and libraries for one DLL, object members counted, a damaged library,
unwritable folders and files, and the command line.

The libraries come from make_def_archives (named fields); every file written
is also rebuilt and compared with its library (def_support.check_round_trip).
"""

import os
import pathlib
import shutil
import subprocess
import sys

import def_support

HEADING = ("; From %s; rebuild its imports of %s with LLVM 19 or later:\n;   %s\n"
           "LIBRARY %s\nEXPORTS\n")

# inexpressible.lib: member index, why it is not written, its display line.
NO_DEF_LINE_I386 = ("no .def line makes llvm-dlltool or llvm-lib write this symbol with this "
                    "name type for i386")
UNWRITTEN = [
    (3, "import type 3 has no .def keyword", "[???] [noprefix] [0] _TypeThree (widgets.dll)"),
    (4, "its name type has no .def form", "[code] [???] [0] _Five (widgets.dll)"),
    (5, "a name holding '\"' cannot be written in a .def file",
     "[code] [noprefix] [0] _quo\"te (widgets.dll)"),
    (6, "its export-as name cannot be written after EXPORTAS", "[code] [???] [0] _Empty (widgets.dll)"),
    (9, "its names do not fill the size its header gives (cut short?)",
     "[code] [noprefix] [0] _Padded (widgets.dll)"),
    (10, NO_DEF_LINE_I386, "[code] [name] [0] _plain (widgets.dll)"),
    (11, NO_DEF_LINE_I386, "[code] [noprefix] [0] ?cpp@@YAXXZ (widgets.dll)"),
    (12, NO_DEF_LINE_I386, "[code] [name] [0] @5 (widgets.dll)"),
    (13, "no .def line makes llvm-dlltool or llvm-lib write this symbol with this name type for "
         "x86-64", "[code] [noprefix] [0] foo (widgets.dll)"),
    (14, "llvm-dlltool makes no imports for machine 0x1234", "[code] [name] [0] odd (widgets.dll)"),
]

# unsafe-names.lib: one import per DLL name, in member order, and the file it
# gives (None: not written, with the reason).
UNSAFE = [
    ("../escape.dll", None, "its DLL name holds '/', '\\' or ':', which LIBRARY takes for a path"),
    ("..\\escape.dll", None, "its DLL name holds '/', '\\' or ':', which LIBRARY takes for a path"),
    ("C:evil.dll", None, "its DLL name holds '/', '\\' or ':', which LIBRARY takes for a path"),
    ("", None, "its DLL name is empty"),
    ("nodot", None, "its DLL name has no extension, and LIBRARY would add \".dll\""),
    ("..", None, "its DLL name has no extension, and LIBRARY would add \".dll\""),
    (".dll", "_.def", None),
    ("...", "__.def", None),
    ("CON.dll", "_CON.def", None),
    ("nul.txt.dll", "_nul.txt.def", None),
    ("a*b?<c>|d.dll", "a_b__c__d.def", None),
    ("-rf.dll", "_rf.def", None),
    ("trailing..dll", "trailing_.def", None),
    ("Widgets.dll", "Widgets.def", None),
    ("widgets.DLL", "widgets-2.def", None),
    ("sp ace.dll", "sp_ace.def", None),
    ("\xe9t\xe9.dll", "_t_.def", None),
    ("x" * 300 + ".dll", "x" * 120 + ".def", None),
]


class Checker:
    def __init__(self, tools, archives, work):
        self.tools = tools
        self.archives = archives
        self.work = work
        self.failures = 0

    def case(self, label, check):
        folder = self.work / label.replace(" ", "-").replace("/", "-")
        folder.mkdir(parents=True)
        problems = []
        check(folder, problems)
        self.failures += def_support.report(label, problems)

    def copy(self, name, folder):
        shutil.copyfile(self.archives / name, folder / name)
        return folder / name

    def expect(self, problems, what, got, want):
        if got != want:
            problems.append("%s:\n  got  %r\n  want %r" % (what, got, want))


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def check_inexpressible(c, folder, problems):
    lib = c.copy("inexpressible.lib", folder)
    status, printed, errors = def_support.dump_def(c.tools, "out", [lib.name], cwd=folder)
    c.expect(problems, "exit status", status, 1)
    c.expect(problems, "printed", printed, ["out/widgets.def"])
    # A name longer than a line shows (member 7, 600 bytes) is written whole;
    # the objects are counted once, at the end of the run.
    want = ["quenlark-dump: inexpressible.lib: member %d not written (%s): %s" % row
            for row in UNWRITTEN]
    want += ["quenlark-dump: 2 object members skipped (not imports)"]
    c.expect(problems, "standard error", errors, want)
    text = (folder / "out/widgets.def").read_text(encoding="latin-1")
    c.expect(problems, "widgets.def", text,
             HEADING % ("inexpressible.lib", "widgets.dll",
                        "llvm-dlltool-19 -m i386 -d widgets.def -l widgets.rebuilt.lib",
                        "widgets.dll") +
             "  Good\n  " + "L" * 599 + "\n  " + "F" * 499 + "\n  Last\n")
    problems += def_support.check_round_trip(c.tools, lib, [folder / "out/widgets.def"],
                                             {row[0] for row in UNWRITTEN})


def check_unsafe_names(c, folder, problems):
    run = folder / "run"
    run.mkdir()
    lib = c.copy("unsafe-names.lib", run)
    status, printed, errors = def_support.dump_def(c.tools, "out", [lib.name], cwd=run)
    c.expect(problems, "exit status", status, 1)
    c.expect(problems, "printed", printed, ["out/" + name for _, name, _ in UNSAFE if name])
    want = ["quenlark-dump: unsafe-names.lib: member %d not written (%s): %s" %
            (i, reason, "[code] [noprefix] [0] _f (%s)" % dll.replace("\\", "\\\\"))
            for i, (dll, name, reason) in enumerate(UNSAFE) if reason]
    c.expect(problems, "standard error", errors, want)
    # Nothing beside the folder, and in it only what was printed.
    c.expect(problems, "files", files_below(folder),
             sorted(["run", "run/out", "run/unsafe-names.lib"] + ["run/" + p for p in printed]))
    for dll, name, _ in UNSAFE:
        if name:
            text = (run / "out" / name).read_text(encoding="latin-1")
            library = text.split("\n")[2]
            quoted = dll if all(" " < ch < "\x7f" for ch in dll) else '"%s"' % dll
            c.expect(problems, name + " names the DLL", library, "LIBRARY " + quoted)
    written = [run / p for p in printed]
    unwritten = {i for i, (_, name, _) in enumerate(UNSAFE) if not name}
    problems += def_support.check_round_trip(c.tools, lib, written, unwritten)


def check_machines(c, folder, problems):
    lib = c.copy("machines.lib", folder)
    status, printed, errors = def_support.dump_def(c.tools, "out", [lib.name], cwd=folder)
    c.expect(problems, "exit status", status, 0)
    c.expect(problems, "printed", printed,
             ["out/widgets.def", "out/widgets-x86-64.def", "out/widgets-arm64.def"])
    c.expect(problems, "standard error", errors, [])
    c.expect(problems, "widgets-arm64.def", (folder / "out/widgets-arm64.def").read_text(),
             HEADING % ("machines.lib", "widgets.dll",
                        "llvm-dlltool-19 -m arm64 -d widgets-arm64.def "
                        "-l widgets-arm64.rebuilt.lib",
                        "widgets.dll") + "  OpenWidget\n")
    problems += def_support.check_round_trip(c.tools, lib, [folder / p for p in printed])


def check_libraries_sharing_a_dll(c, folder, problems):
    libs = [c.copy(name, folder) for name in ("i386-widgets.lib", "x64-widgets.lib")]
    names = ["i386-widgets.lib", "i386-widgets.lib", "x64-widgets.lib"]
    status, printed, errors = def_support.dump_def(c.tools, "out", names, cwd=folder)
    c.expect(problems, "exit status", status, 0)
    c.expect(problems, "printed", printed,
             ["out/widgets.def", "out/widgets-2.def", "out/widgets-x86-64.def"])
    c.expect(problems, "standard error", errors, [])
    for lib, path in ((libs[0], "out/widgets.def"), (libs[0], "out/widgets-2.def"),
                      (libs[1], "out/widgets-x86-64.def")):
        problems += def_support.check_round_trip(c.tools, lib, [folder / path])


def check_repeated(c, folder, problems):
    lib = c.copy("repeated.lib", folder)
    status, printed, errors = def_support.dump_def(c.tools, "out", [lib.name], cwd=folder)
    c.expect(problems, "exit status", status, 0)
    c.expect(problems, "widgets.def", (folder / "out/widgets.def").read_text(),
             HEADING % ("repeated.lib", "widgets.dll",
                        "llvm-dlltool-19 -m i386 -d widgets.def -l widgets.rebuilt.lib",
                        "widgets.dll") +
             "  OpenWidget\n  CloseWidget\n  OpenWidget\n  OpenWidget\n")
    # llvm-readobj goes through the file, not the member table: no cross-check.
    problems += def_support.check_round_trip(c.tools, lib, [folder / p for p in printed],
                                             cross_check=False)


def check_objects_only(c, folder, problems):
    lib = c.copy("objects-only.lib", folder)
    status, printed, errors = def_support.dump_def(c.tools, "out", [lib.name], cwd=folder)
    c.expect(problems, "exit status", status, 0)
    c.expect(problems, "printed", printed, [])
    c.expect(problems, "standard error", errors,
             ["quenlark-dump: 1 object member skipped (not an import)"])
    c.expect(problems, "files", files_below(folder), ["objects-only.lib", "out"])


def check_damaged(c, folder, problems):
    c.copy("damaged.lib", folder)
    status, printed, errors = def_support.dump_def(c.tools, "out", ["damaged.lib"], cwd=folder)
    c.expect(problems, "exit status", status, 1)
    c.expect(problems, "printed", printed, [])
    if (len(errors) != 1 or not errors[0].startswith("quenlark-dump: damaged.lib: ") or
            not errors[0].endswith("(Problem with parsing the lib file (11)); "
                                   "no .def file written for it")):
        problems.append("standard error: %r" % errors)
    c.expect(problems, "files", files_below(folder), ["damaged.lib", "out"])


def check_folders(c, folder, problems):
    c.copy("machines.lib", folder)
    # A file where the folder should be: left as it is.
    (folder / "a-file").write_text("kept\n")
    status, printed, errors = def_support.dump_def(c.tools, "a-file", ["machines.lib"], cwd=folder)
    c.expect(problems, "onto a file: status", status, 1)
    c.expect(problems, "onto a file: printed", printed, [])
    if len(errors) != 1 or not errors[0].startswith("quenlark-dump: a-file: "):
        problems.append("onto a file: standard error %r" % errors)
    c.expect(problems, "onto a file: the file", (folder / "a-file").read_text(), "kept\n")

    # Folders that do not exist yet are made.
    status, printed, errors = def_support.dump_def(c.tools, "new/deeper", ["machines.lib"],
                                                   cwd=folder)
    c.expect(problems, "new folders: status", status, 0)
    c.expect(problems, "new folders: first path", printed[:1], ["new/deeper/widgets.def"])

    # A folder and a link where files go: each is named, the rest written.
    out = folder / "out"
    (out / "widgets.def").mkdir(parents=True)
    (folder / "outside.txt").write_text("untouched\n")
    os.symlink("../outside.txt", out / "widgets-arm64.def")
    status, printed, errors = def_support.dump_def(c.tools, "out", ["machines.lib"], cwd=folder)
    c.expect(problems, "blocked files: status", status, 1)
    c.expect(problems, "blocked files: printed", printed, ["out/widgets-x86-64.def"])
    c.expect(problems, "blocked files: standard error", errors,
             ["quenlark-dump: out/widgets.def: Is a directory",
              "quenlark-dump: out/widgets-arm64.def: Too many levels of symbolic links"])
    c.expect(problems, "the link's target", (folder / "outside.txt").read_text(), "untouched\n")

    if os.geteuid() != 0:  # root writes anywhere
        locked = folder / "locked"
        locked.mkdir()
        locked.chmod(0o555)
        status, printed, errors = def_support.dump_def(c.tools, "locked", ["machines.lib"],
                                                       cwd=folder)
        locked.chmod(0o755)
        c.expect(problems, "read-only folder: status", status, 1)
        c.expect(problems, "read-only folder: standard error", errors[:1],
                 ["quenlark-dump: locked/widgets.def: Permission denied"])
        c.expect(problems, "read-only folder: files", files_below(locked), [])
    else:
        print("    (as root: the read-only folder is not checked)")


def check_command_line(c, folder, problems):
    c.copy("machines.lib", folder)
    for args in (["--def", "out", "--json", "machines.lib"], ["--def", "out", "--tsv", "machines.lib"],
                 ["--def", "", "machines.lib"], ["--def", "out"]):
        status, out, err = def_support.run([*c.tools.dump, *args], cwd=folder)
        c.expect(problems, "%r: status" % args, status, 2)
        c.expect(problems, "%r: standard output" % args, out, b"")
    c.expect(problems, "files after usage errors", files_below(folder), ["machines.lib"])

    # Libraries that cannot be read: each named, the next one still read.
    (folder / "a-folder").mkdir()
    status, printed, errors = def_support.dump_def(
        c.tools, "out", ["a-folder", "missing.lib", "machines.lib"], cwd=folder)
    c.expect(problems, "unreadable libraries: status", status, 1)
    c.expect(problems, "unreadable libraries: printed", printed[:1], ["out/widgets.def"])
    c.expect(problems, "unreadable libraries: standard error", errors,
             ["quenlark-dump: a-folder: Is a directory; add -r to read the libraries below it",
              "quenlark-dump: missing.lib: No such file or directory"])

    status, out, _ = def_support.run([*c.tools.dump, "--help"])
    if status != 0 or b"--def DIR" not in out:
        problems.append("--help does not list --def DIR")

    with open(folder / "machines.lib", "rb") as lib:
        done = subprocess.run([*c.tools.dump, "--def", "from-stdin", "-"], cwd=folder, stdin=lib,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    c.expect(problems, "standard input: status", done.returncode, 0)
    c.expect(problems, "standard input: printed", done.stdout.decode().splitlines()[:1],
             ["from-stdin/widgets.def"])


def main():
    parser = def_support.parser()
    parser.add_argument("--archives", required=True, type=pathlib.Path)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    c = Checker(def_support.tools_of(args), args.archives, args.work)

    c.case("members no .def line rebuilds", lambda f, p: check_inexpressible(c, f, p))
    c.case("DLL names that are no safe file names", lambda f, p: check_unsafe_names(c, f, p))
    c.case("one DLL for three machines", lambda f, p: check_machines(c, f, p))
    c.case("libraries sharing a DLL", lambda f, p: check_libraries_sharing_a_dll(c, f, p))
    c.case("a member listed three times", lambda f, p: check_repeated(c, f, p))
    c.case("object members only", lambda f, p: check_objects_only(c, f, p))
    c.case("a damaged library", lambda f, p: check_damaged(c, f, p))
    c.case("folders and files that cannot be written", lambda f, p: check_folders(c, f, p))
    c.case("the command line", lambda f, p: check_command_line(c, f, p))
    if c.failures:
        sys.exit("%d of the checks failed" % c.failures)


if __name__ == "__main__":
    main()
