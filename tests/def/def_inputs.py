#!/usr/bin/env python3
"""quenlark-dump --def never names a file it reads: the command in each .def
file writes a library that is no input of the run (STEM.rebuilt.lib, or
STEM.rebuilt.a after a library named so), and no .def file it writes is one.
A row per way an input can sit where a name would point: in DIR, elsewhere,
two inputs of one name, -r over DIR after a rebuild, a link, standard input.
Every command is then run, and the inputs must be as they were.

    def_inputs.py --dump QUENLARK_DUMP --dlltool ... --work DIR [--emulator=...]
"""

import os
import shutil
import sys

import def_support

# The library of every row: one i386 import of widgets.dll, so that its .def
# file's stem is "widgets", the name the library itself has in most rows.
WIDGETS_DEF = "LIBRARY widgets.dll\nEXPORTS\n  OpenWidget\n"
COMMAND = "llvm-dlltool-19 -m i386 -d %s.def -l %s"

# files: what the row's folder holds before the run (a name: a copy of the
# library; (name, target): a symbolic link; (name, file, "hard"): a hard link). args: run in the folder. want:
# each .def file printed, and the library its command writes.
ROWS = [
    dict(label="the library in DIR",
         files=["widgets.lib"], args=["--def", ".", "widgets.lib"],
         want=[("./widgets.def", "widgets.rebuilt.lib")]),
    dict(label="the library elsewhere",
         files=["lib/widgets.lib"], args=["--def", "out", "lib/widgets.lib"],
         want=[("out/widgets.def", "widgets.rebuilt.lib")]),
    dict(label="the library in DIR, named another way",
         files=["lib/widgets.lib"], args=["--def", "lib", "./lib/../lib/widgets.lib"],
         want=[("lib/widgets.def", "widgets.rebuilt.lib")]),
    dict(label="two inputs of one name",
         files=["widgets.lib", "other/widgets.lib"],
         args=["--def", ".", "widgets.lib", "other/widgets.lib"],
         want=[("./widgets.def", "widgets.rebuilt.lib"),
               ("./widgets-2.def", "widgets-2.rebuilt.lib")]),
    # The rebuilt library of an earlier round is a later input of this one.
    dict(label="-r over DIR after a rebuild",
         files=["widgets.lib", "widgets.rebuilt.lib"], args=["--def", ".", "-r", "."],
         want=[("./widgets-2.def", "widgets-2.rebuilt.lib"),
               ("./widgets-3.def", "widgets-3.rebuilt.lib")]),
    dict(label="a link in DIR to the library, under the rebuilt name",
         files=["lib/widgets.lib", ("out/widgets.rebuilt.lib", "../lib/widgets.lib")],
         args=["--def", "out", "lib/widgets.lib"],
         want=[("out/widgets-2.def", "widgets-2.rebuilt.lib")]),
    dict(label="a hard link in DIR to the library, under the rebuilt name",
         files=["lib/widgets.lib", ("out/widgets.rebuilt.lib", "lib/widgets.lib", "hard")],
         args=["--def", "out", "lib/widgets.lib"],
         want=[("out/widgets-2.def", "widgets-2.rebuilt.lib")]),
    dict(label="a library named as the .def file would be",
         files=["widgets.def"], args=["--def", ".", "widgets.def"],
         want=[("./widgets-2.def", "widgets-2.rebuilt.lib")]),
    dict(label="a library named .a",
         files=["libwidgets.dll.a"], args=["--def", ".", "libwidgets.dll.a"],
         want=[("./widgets.def", "widgets.rebuilt.a")]),
    # Not under Wine: the standard input it hands a program from a Linux file
    # tells no identity (GetFileInformationByHandle: an invalid handle).
    dict(label="standard input, a file in DIR under the rebuilt name",
         files=["widgets.rebuilt.lib"], args=["--def", ".", "-"], stdin="widgets.rebuilt.lib",
         want=[("./widgets-2.def", "widgets-2.rebuilt.lib")], windows=False),
]


def make_files(folder, files, library):
    for entry in files:
        name, target, kind = (*entry, "soft")[:3] if isinstance(entry, tuple) else (entry, None, "")
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if kind == "hard":
            os.link(folder / target, path)
        elif target:
            os.symlink(target, path)
        else:
            shutil.copyfile(library, path)


def inputs_of(folder, files):
    """The library files of the row (links aside), with their bytes."""
    return {name: (folder / name).read_bytes() for name in files if isinstance(name, str)}


def check_row(tools, row, folder, library, problems):
    make_files(folder, row["files"], library)
    before = inputs_of(folder, row["files"])
    with open(folder / row["stdin"] if "stdin" in row else os.devnull, "rb") as given:
        status, out, err = def_support.run([*tools.dump, *row["args"]], cwd=folder, stdin=given)
    printed = out.decode("latin-1").splitlines()
    if tools.windows:
        printed = [line.replace("\\", "/") for line in printed]
    if status != 0 or err:
        problems.append("status %d, standard error %r" % (status, err.decode("latin-1")))
    want = [shown for shown, _ in row["want"]]
    if printed != want:
        problems.append("printed %r, want %r" % (printed, want))
        return
    for shown, rebuilt in row["want"]:
        path = folder / shown
        stem = path.stem
        got = def_support.def_command(path.read_text(encoding="latin-1"))
        if got != COMMAND % (stem, rebuilt):
            problems.append("%s names %r, want %r" % (shown, got, COMMAND % (stem, rebuilt)))
            continue
        for name in before:  # names neither a library nor a .def file the run read
            for written in (path, path.parent / rebuilt):
                if written.exists() and os.path.samefile(written, folder / name):
                    problems.append("%s names %s, an input" % (shown, name))
        problems += def_support.check_round_trip(tools, library, [path])
    after = inputs_of(folder, row["files"])
    for name in before:
        if after[name] != before[name]:
            problems.append("%s changed" % name)


def main():
    parser = def_support.parser()
    args = parser.parse_args()
    tools = def_support.tools_of(args)
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    definition = args.work / "widgets-source.def"
    definition.write_text(WIDGETS_DEF)
    library = args.work / "widgets-source.lib"
    def_support.run_ok([tools.dlltool, "-m", "i386", "-d", definition, "-l", library])

    failures = 0
    for number, row in enumerate(ROWS):
        if tools.windows and not row.get("windows", True):
            print("skipped under Wine: %s" % row["label"])
            continue
        folder = args.work / ("row%02d" % number)
        folder.mkdir()
        problems = []
        check_row(tools, row, folder, library, problems)
        failures += def_support.report(row["label"], problems)
    if failures:
        sys.exit("%d of the rows failed" % failures)


if __name__ == "__main__":
    main()
