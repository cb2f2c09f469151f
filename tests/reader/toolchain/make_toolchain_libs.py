#!/usr/bin/env python3
"""Writes the libraries and their decoding that reader_toolchain_tests reads.

Import libraries are made from the .def files here with llvm-dlltool for each
machine; every library (those and the given real-world ones) is then decoded by
llvm-readobj, an independent reader of the same format. For each library one
file NAME.expected holds, per entry of the member offset table in order:

    lib PATH                                   (first line)
    import TYPE NAMETYPE NAME-HEX DLL-HEX      (a short import member)
    other                                      (any other member)
    stray OFFSET                               (an offset where no member starts)

and index.txt names every .expected file. The test program runs on Windows
under Wine too, where these Linux tools cannot run; so they run here, first.
"""

import argparse
import os
import pathlib
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "support"))
import readobj  # noqa: E402

MACHINES = [
    # (dlltool machine, extra dlltool options, file tag)
    ("i386", [], "i386"),
    ("i386", ["-k"], "i386-k"),  # @n suffixes removed: undecorated name types
    ("i386:x86-64", [], "x86-64"),
    ("arm64", [], "arm64"),
]


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(map(str, command)),
                                          done.stderr.decode(errors="replace")))
    return done.stdout


def decode(tool, lib):
    """One entry per archive member, from llvm-readobj's --coff-imports listing."""
    members = []
    for member in readobj.coff_imports(run(readobj.command(tool, lib)).decode("latin-1")):
        if not member.is_short_import:
            members.append(("other",))
            continue
        if member.stored_name is None:
            sys.exit("%s: a short import without an __imp_ symbol" % lib)
        members.append(("import", member.type, member.name_type.replace(" ", "_"),
                        member.stored_name, member.file))
    return members


def listed_members(lib, members):
    """The members in the order the second linker member's offset table lists them.

    llvm-readobj goes through the archive in file order and leaves out the
    linker members and the long-names member; the table may list members in
    any order, and real libraries have been seen listing offset 0, where no
    member starts.
    """
    data = lib.read_bytes()
    position = 8
    starts = []
    while position + 60 <= len(data):
        starts.append((position, data[position:position + 16].rstrip(b" ")))
        position += 60 + int(data[position + 48:position + 58])
        position += position & 1
    ordinary = [at for at, name in starts if name not in (b"/", b"//")]
    if len(ordinary) != len(members):
        sys.exit("%s: %d members in the file, %d decoded" % (lib, len(ordinary), len(members)))
    by_start = dict(zip(ordinary, members))
    second = starts[1][0] + 60
    count = struct.unpack_from("<I", data, second)[0]
    offsets = struct.unpack_from("<%dI" % count, data, second + 4)
    return [by_start.get(offset, ("stray", offset)) for offset in offsets]


def write_expected(out, lib, members):
    rows = ["lib " + str(lib.resolve())]
    for member in members:
        if member[0] == "stray":
            rows.append("stray %d" % member[1])
        elif member[0] == "other":
            rows.append("other")
        else:
            _, kind, name_type, name, dll = member
            rows.append(" ".join(["import", kind, name_type, name.encode("latin-1").hex(),
                                  dll.encode("latin-1").hex()]))
    out.write_text("\n".join(rows) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dlltool", required=True)
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--defs", required=True, type=pathlib.Path)
    parser.add_argument("--corpus", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    args.out.mkdir(parents=True, exist_ok=True)
    for old in args.out.glob("*"):
        old.unlink()

    libs = []
    for definition in sorted(args.defs.glob("*.def")):
        for machine, options, tag in MACHINES:
            lib = args.out / ("%s-%s.lib" % (definition.stem, tag))
            run([args.dlltool, "-m", machine, *options, "-d", str(definition), "-l", str(lib)])
            libs.append(("made", lib))
    corpus = sorted(args.corpus.glob("*.lib")) if args.corpus.is_dir() else []
    if not corpus:
        sys.exit("no real-world libraries in %s: the tests need the corpus folder "
                 "(tests/corpus, or QUENLARK_CORPUS_DIR where set)" % args.corpus)
    libs += [("corpus", lib) for lib in corpus]

    index = []
    for origin, lib in libs:
        expected = args.out / ("%s-%s.expected" % (origin, lib.stem))
        write_expected(expected, lib, listed_members(lib, decode(args.readobj, lib)))
        index.append(expected.name)
    (args.out / "index.txt").write_text("\n".join(index) + "\n")
    print("%d libraries decoded into %s" % (len(index), args.out))


if __name__ == "__main__":
    main()
