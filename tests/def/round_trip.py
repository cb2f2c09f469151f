#!/usr/bin/env python3
"""quenlark-dump --def round trips: a library goes to .def files, each file is
rebuilt with the command its comment names, and the rebuilt libraries' import
members must decode as the original's do (type, name type, symbol, export
name, DLL, machine, and the ordinal of an import by ordinal).

    round_trip.py --cases  ...   libraries written here by llvm-dlltool-19 (and
                                 llvm-lib-19) from the .def texts in CASES
    round_trip.py --corpus DIR   every .lib in DIR
"""

import pathlib
import shutil
import sys

import def_support

# One row per way the tools write an import member. `pieces` are the .def texts
# and the commands that make the original library from them (several pieces are
# joined into one library with llvm-lib); `command` is the tool and options the
# written file's comment must name, literally. `unwritten` lists the symbols
# the run must name on standard error instead of writing them.
CASES = [
    dict(label="i386 cdecl: by name with and without hints, by ordinal, data, constants",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY widgets.dll
EXPORTS
  OpenWidget
  CloseWidget @7
  SecretWidget @12 NONAME
  HiddenWidget @65535 NONAME
  ZeroWidget @0 NONAME
  widget_count DATA
  widget_table CONSTANT
  widget_defaults @3 DATA
  widget_by_ordinal @4 NONAME DATA
  const_by_ordinal @5 NONAME CONSTANT
  _under
  RenamedWidget=InternalName
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="i386 stdcall kept decorated: [noprefix] _Name@n",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY widgets.dll
EXPORTS
  ResizeWidget@12
  _DecoratedWidget@8
  Plain
  FastName@0 DATA
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="i386 stdcall and fastcall undecorated: [undecorate] with -k",
         pieces=[(["dlltool", "-m", "i386", "-k"], """
LIBRARY user.dll
EXPORTS
  MessageBoxA@16
  _Under@4
  @FastCall@8
  @NoSize
  ?Draw@Widget@@QAEXH@Z
  Plain
  odd?name@4
  trailing@
  DataNamed@4 DATA
  ByOrdinal@8 @9 NONAME
""")],
         command="llvm-dlltool-19 -m i386 -k"),
    dict(label="i386 fastcall and C++ names: [name] as written",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY widgets.dll
EXPORTS
  @FastWidget@8
  @NoSize
  ?Draw@Widget@@QAEXH@Z
  ?data@@3HA DATA
  Plain
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="i386 names without '_' by name: --no-leading-underscore",
         pieces=[(["dlltool", "-m", "i386", "--no-leading-underscore"], """
LIBRARY raw.dll
EXPORTS
  plain
  _under
  std@4
  x?y@4
  ?cpp@@YAXXZ
  data_item DATA
""")],
         command="llvm-dlltool-19 -m i386 --no-leading-underscore"),
    dict(label="i386 undecorated names without '_': -k --no-leading-underscore",
         pieces=[(["dlltool", "-m", "i386", "-k", "--no-leading-underscore"], """
LIBRARY raw.dll
EXPORTS
  plain
  std@4
  _under
  _under2@8
  @fast@4
""")],
         command="llvm-dlltool-19 -m i386 -k --no-leading-underscore"),
    dict(label="i386 decorated names by their whole name: llvm-lib",
         pieces=[(["lib", "/machine:x86"], """
LIBRARY glew32.dll
EXPORTS
  _glewInit@0
  glewGetString@4
  __GLEW_VERSION DATA
  ?x@@YAXXZ
  plain
  trailing@
""")],
         command="llvm-lib-19 /machine:x86"),
    dict(label="i386 export-as",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY renamed.dll
EXPORTS
  Shown EXPORTAS Exported
  @Fast@8 EXPORTAS Fast
  ?cpp@@YAXXZ EXPORTAS cpp
  value DATA EXPORTAS real_value
  Same EXPORTAS Same
  Plain
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="i386 ordinals of every symbol form",
         pieces=[(["dlltool", "-m", "i386", "--no-leading-underscore"], """
LIBRARY ords.dll
EXPORTS
  a @1 NONAME
  _b @2 NONAME
  ?c@@YAXXZ @3 NONAME
  @d@4 @4 NONAME
  e@8 @5 NONAME
  _@x @6 NONAME
""")],
         command="llvm-dlltool-19 -m i386 --no-leading-underscore"),
    dict(label="x86-64: every kind",
         pieces=[(["dlltool", "-m", "i386:x86-64"], """
LIBRARY widgets.dll
EXPORTS
  OpenWidget
  CloseWidget @7
  SecretWidget @12 NONAME
  widget_count DATA
  widget_table CONSTANT
  widget_by_ordinal @4 NONAME DATA
  _under
  @fast@8
  std@4
  ?Draw@Widget@@QEAAXH@Z
  Shown EXPORTAS Exported
  Same EXPORTAS Same
""")],
         command="llvm-dlltool-19 -m i386:x86-64"),
    dict(label="arm64: every kind",
         pieces=[(["dlltool", "-m", "arm64"], """
LIBRARY widgets.dll
EXPORTS
  OpenWidget
  SecretWidget @12 NONAME
  widget_count DATA
  widget_table CONSTANT
  _under
  ?Draw@Widget@@QEAAXH@Z
  Shown EXPORTAS Exported
""")],
         command="llvm-dlltool-19 -m arm64"),
    dict(label="arm (Thumb-2): every kind",
         pieces=[(["dlltool", "-m", "arm"], """
LIBRARY widgets.dll
EXPORTS
  OpenWidget
  SecretWidget @12 NONAME
  widget_count DATA
  widget_table CONSTANT
  Shown EXPORTAS Exported
""")],
         command="llvm-dlltool-19 -m arm"),
    dict(label="arm64ec: mangled code names, plain data",
         pieces=[(["dlltool", "-m", "arm64ec"], """
LIBRARY ec.dll
EXPORTS
  foo
  #bar
  ?cpp@@YAXXZ
  ?mangled@@$$hYAXXZ EXPORTAS other
  ex EXPORTAS exa
  #k EXPORTAS #k
  ##j
  #?i
  ord @5 NONAME
  ?ordcpp@@YAXXZ @6 NONAME
  dt DATA
  #dt2 DATA
  cn CONSTANT
  dx DATA EXPORTAS dxx
  dord @7 NONAME DATA
""")],
         command="llvm-dlltool-19 -m arm64ec"),
    dict(label="names that must be quoted",
         pieces=[(["dlltool", "-m", "arm64"], """
LIBRARY "my widgets.dll"
EXPORTS
  "a b"
  "DATA"
  "exports"
  "x=y"
  "a==b"
  "semi;colon"
  "comma,"
  ""
  "\xe9t\xe9"
  "tab\there"
  "@5x"
  "=="
  plain EXPORTAS "o p"
  other EXPORTAS "NONAME"
""")],
         command="llvm-dlltool-19 -m arm64"),
    dict(label="i386 empty and one-character names",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY tiny.dll
EXPORTS
  ""
  "_"
  "?"
  "@a"
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="DLLs that are no .dll",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY _socket.pyd
EXPORTS
  init_socket
"""), (["dlltool", "-m", "i386"], """
LIBRARY host.exe
EXPORTS
  HostCall
"""), (["dlltool", "-m", "i386"], """
LIBRARY "two.dots.dll"
EXPORTS
  Dotted
""")],
         command="llvm-dlltool-19 -m i386"),
    dict(label="two DLLs in one library, each with its own options",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY first.dll
EXPORTS
  Alpha@4
"""), (["dlltool", "-m", "i386", "-k"], """
LIBRARY second.dll
EXPORTS
  Beta@4
""")],
         command=None),
    dict(label="one DLL whose members need options that exclude each other",
         pieces=[(["dlltool", "-m", "i386"], """
LIBRARY mixed.dll
EXPORTS
  Kept@4
  Also@8
"""), (["dlltool", "-m", "i386", "-k"], """
LIBRARY mixed.dll
EXPORTS
  Killed@4
""")],
         command="llvm-dlltool-19 -m i386",
         unwritten=["_Killed@4"]),
]


def build_case(tools, case, folder):
    """Writes the case's original library; returns its path."""
    libs = []
    for number, (command, text) in enumerate(case["pieces"]):
        definition = folder / ("piece%d.def" % number)
        definition.write_bytes(text.encode("latin-1"))
        lib = folder / ("piece%d.lib" % number)
        if command[0] == "dlltool":
            def_support.run_ok([tools.dlltool, *command[1:], "-d", definition, "-l", lib])
        else:
            def_support.run_ok([tools.lib, *command[1:], "/def:%s" % definition, "/out:%s" % lib])
        libs.append(lib)
    original = folder / "original.lib"
    if len(libs) == 1:
        shutil.copyfile(libs[0], original)
    else:
        def_support.run_ok([tools.lib, "/out:%s" % original, *libs])
    return original


def check_case(tools, case, folder):
    problems = []
    original = build_case(tools, case, folder)
    out = folder / "defs"
    status, printed, errors = def_support.dump_def(tools, "defs", ["original.lib"], cwd=folder)
    unwritten = def_support.unwritten_indices(errors, "original.lib")
    symbols = {m["member"]: m["symbol"] for m in def_support.json_imports(tools, original)}
    named = sorted(symbols.get(i, "?") for i in unwritten)
    if named != sorted(case.get("unwritten", [])):
        problems.append("members named as not written: %r, expected %r" %
                        (named, case.get("unwritten", [])))
    want_status = 1 if case.get("unwritten") else 0
    if status != want_status:
        problems.append("exit status %d, expected %d" % (status, want_status))
    # The three objects llvm-dlltool and llvm-lib write for each DLL are
    # written again by the command: no work skipped, nothing to say.
    others = [e for e in errors if "not written (" not in e]
    if others:
        problems.append("standard error: %r" % errors)

    written = [folder / p for p in printed]
    on_disk = sorted(p.name for p in out.iterdir()) if out.is_dir() else []
    if sorted(p.name for p in written) != on_disk or any(p.parent != out for p in written):
        problems.append("printed %r, wrote %r" % (printed, on_disk))
    if case["command"]:
        for path in written:
            stem = path.stem
            command = case["command"]
            files = ("/def:%s.def /out:%s.rebuilt.lib" if command.startswith("llvm-lib-19")
                     else "-d %s.def -l %s.rebuilt.lib") % (stem, stem)
            text = path.read_text(encoding="latin-1")
            if def_support.def_source(text) != ("original.lib", "LLVM 19 or later"):
                problems.append("%s names its source %r" % (path.name, text.split("\n")[0]))
            got = def_support.def_command(text)
            if got != command + " " + files:
                problems.append("%s names %r, expected %r" % (path.name, got, command + " " + files))
    problems += def_support.check_round_trip(tools, original, written, unwritten)
    return problems


def main():
    parser = def_support.parser()
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--cases", action="store_true")
    which.add_argument("--corpus", type=pathlib.Path)
    args = parser.parse_args()
    tools = def_support.tools_of(args)

    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    failures = 0
    if args.cases:
        for number, case in enumerate(CASES):
            folder = args.work / ("case%02d" % number)
            folder.mkdir()
            problems = check_case(tools, case, folder)
            failures += def_support.report(case["label"], problems)
    else:
        libs = sorted(args.corpus.glob("*.lib")) if args.corpus.is_dir() else []
        if not libs:
            sys.exit("no libraries in the corpus folder %s (QUENLARK_CORPUS_DIR): "
                     "the round trip on real libraries cannot run" % args.corpus)
        for lib in libs:
            folder = args.work / lib.stem
            status, printed, errors = def_support.dump_def(tools, folder / "defs", [lib])
            problems = [] if status == 0 else ["exit status %d: %r" % (status, errors)]
            written = [pathlib.Path(p) for p in printed]
            problems += def_support.check_round_trip(tools, lib, written)
            failures += def_support.report("%s (%d files)" % (lib.name, len(written)), problems)
    if failures:
        sys.exit("%d of the round trips failed" % failures)


if __name__ == "__main__":
    main()
