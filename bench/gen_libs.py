#!/usr/bin/env python3
"""Writes large import libraries for the benchmarks.

    gen_libs.py OUTDIR [--counts 6000,20000,60000] [--machines i386,x86-64]

For every count and machine it writes OUTDIR/<machine>-<count>.def, a module
definition with that many exports, and OUTDIR/<machine>-<count>.lib, the import
library llvm-dlltool makes from it. The names are made up but shaped like the
exports of big real DLLs: C API names, stdcall names, MSVC-decorated C++ names
(methods, constructors, operators, templates), some DATA exports and some that
are exported by ordinal only. The output depends only on the count and the
machine, so every run benchmarks the same bytes.

An archive's symbol index holds 16-bit member numbers, so 65,535 members is the
ceiling of the format; 60,000 exports is about the largest real import library.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

DLLTOOL_MACHINES = {"i386": "i386", "x86-64": "i386:x86-64"}

MODULES = ["Gfx", "Net", "Snd", "Vfs", "Ui", "Db", "Crypt", "Xml", "Img", "Font",
           "Shell", "Print", "Sync", "Reg", "Mem", "Dev", "Med", "Geo", "Txt", "Rpc"]
VERBS = ["Create", "Destroy", "Open", "Close", "Get", "Set", "Query", "Enum", "Find",
         "Read", "Write", "Load", "Save", "Begin", "End", "Register", "Unregister",
         "Attach", "Detach", "Lock", "Unlock", "Map", "Unmap", "Convert", "Validate",
         "Draw", "Fill", "Copy", "Move", "Insert", "Remove", "Update", "Reset", "Flush"]
NOUNS = ["Surface", "Buffer", "Context", "Device", "Stream", "Handle", "Window", "Font",
         "Bitmap", "Palette", "Region", "Path", "Brush", "Socket", "Address", "Key",
         "Value", "Record", "Table", "Cursor", "Item", "Node", "Document", "Element",
         "Attribute", "Session", "Channel", "Message", "Queue", "Event", "Timer",
         "Thread", "Process", "Module", "Resource", "Profile", "Certificate", "Hash",
         "Cipher", "Image", "Frame", "Layer", "Glyph", "Job", "Port", "Volume", "File"]
SUFFIXES = ["", "", "", "", "A", "W", "Ex", "ExA", "ExW", "2", "Info", "List", "Count"]
SNAKE_PREFIXES = ["png", "xml", "sqlite3", "curl", "zlib", "ssl", "av", "hb", "cairo",
                  "gdk", "ft", "json", "lua", "uv", "yaml", "icu", "tiff", "jpeg"]
NAMESPACES = ["widgets", "core", "gfx", "net", "io", "detail", "impl", "ui", "media"]
CLASSES = ["CWidget", "CWidgetFactory", "CSurface", "CStream", "CDocument", "CNode",
           "CSession", "CChannel", "CRenderer", "CTexture", "CAllocator", "CString",
           "CFileSystem", "CEventSink", "CTimer", "CThreadPool", "CImage", "CFont",
           "CLayout", "CController", "CView", "CModel", "CCache", "CParser", "CWriter"]
METHODS = ["Open", "Close", "Read", "Write", "Get", "Set", "Init", "Shutdown", "Reset",
           "Update", "Draw", "Resize", "Attach", "Detach", "Find", "Insert", "Remove",
           "Clear", "Load", "Save", "Parse", "Format", "Begin", "End", "Lock", "Unlock",
           "AddRef", "Release", "Clone", "Compare", "Hash", "Size", "Count", "Data"]
PROPS = ["Name", "Size", "Width", "Height", "Flags", "Owner", "Parent", "Child",
         "Text", "Value", "Index", "State", "Style", "Color", "Format", "Id", "Path"]


class Namer:
    """Makes unique export names of the different kinds for one machine."""

    def __init__(self, rng, x64):
        self.rng = rng
        self.x64 = x64
        self.used = set()

    def unique(self, make):
        while True:
            name = make()
            if name not in self.used:
                self.used.add(name)
                return name

    def c_name(self):
        r = self.rng
        if r.random() < 0.25:
            words = [r.choice(VERBS).lower(), r.choice(NOUNS).lower()]
            if r.random() < 0.5:
                words.append(r.choice(PROPS).lower())
            return r.choice(SNAKE_PREFIXES) + "_" + "_".join(words)
        name = r.choice(MODULES) + r.choice(VERBS) + r.choice(NOUNS)
        if r.random() < 0.4:
            name += r.choice(PROPS)
        return name + r.choice(SUFFIXES)

    def stdcall_name(self):
        return self.c_name() + "@" + str(4 * self.rng.randint(0, 12))

    # MSVC type codes; x64 adds the E (__ptr64) marker to pointers and references.
    def ptr(self):
        return "PEA" if self.x64 else "PA"

    def cref(self):
        return "AEB" if self.x64 else "AB"

    def arg_type(self):
        r = self.rng
        simple = ["H", "I", "K", "_N", "M", "N", "_J", "_K", "D", "E", "G", "F"]
        p = self.ptr()
        kind = r.random()
        if kind < 0.45:
            return r.choice(simple)
        if kind < 0.60:
            return p + "X" if r.random() < 0.3 else p + "D"
        if kind < 0.75:
            return "PEBD" if self.x64 else "PBD"
        if kind < 0.90:
            return p + "V" + r.choice(CLASSES) + "@" + r.choice(NAMESPACES) + "@@"
        inner = r.choice(CLASSES) + "@" + r.choice(NAMESPACES)
        return self.cref() + "V?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@" \
            if r.random() < 0.5 else self.cref() + "V" + inner + "@@"

    def args(self):
        r = self.rng
        n = r.choice([0, 0, 1, 1, 1, 2, 2, 3, 4, 5])
        return "X" if n == 0 else "".join(self.arg_type() for _ in range(n)) + "@"

    def cpp_name(self):
        r = self.rng
        cls = r.choice(CLASSES)
        scope = cls + "@" + r.choice(NAMESPACES) + "@@"
        if r.random() < 0.3:
            scope = cls + "@" + r.choice(NAMESPACES) + "@" + r.choice(NAMESPACES) + "@@"
        this = "QEAA" if self.x64 else "QAE"
        ret = r.choice(["X", "H", "_N", "I", self.ptr() + "X",
                        self.ptr() + "V" + r.choice(CLASSES) + "@" + r.choice(NAMESPACES) + "@@"])
        kind = r.random()
        if kind < 0.08:
            return "??0" + scope + this + "@" + self.args() + "Z"   # constructor
        if kind < 0.12:
            return "??1" + scope + ("UEAA" if self.x64 else "UAE") + "@XZ"  # destructor
        if kind < 0.16:
            op = r.choice(["4", "8", "9", "A", "H", "M", "Y"])
            return "??" + op + scope + this + ret + self.args() + "Z"
        if kind < 0.24:
            # a template instance: long, as real ones are
            arg = r.choice(CLASSES) + "@" + r.choice(NAMESPACES)
            tmpl = "?$" + r.choice(["vector", "map", "shared_ptr", "basic_string", "function"])
            return ("?" + r.choice(METHODS) + "@" + tmpl + "@V" + arg + "@@V?$allocator@V"
                    + arg + "@@@std@@@std@@" + this + ret + self.args() + "Z")
        method = r.choice(METHODS) + r.choice(["", "", r.choice(PROPS), r.choice(NOUNS)])
        access = r.choice([this, this, "QBE" if not self.x64 else "QEBA",
                           "SA", "UAE" if not self.x64 else "UEAA", "IAE" if not self.x64 else "IEAA"])
        return "?" + method + "@" + scope + access + ret + self.args() + "Z"

    def data_name(self):
        r = self.rng
        kind = r.random()
        if kind < 0.4:
            return "g_" + r.choice(NOUNS).lower() + r.choice(PROPS) + r.choice(["", "s", "Table"])
        if kind < 0.7:
            scope = r.choice(CLASSES) + "@" + r.choice(NAMESPACES) + "@@"
            return "??_7" + scope + "6B@"  # vftable
        scope = r.choice(CLASSES) + "@" + r.choice(NAMESPACES) + "@@"
        return "?s_" + r.choice(PROPS).lower() + "@" + scope + "2" + self.ptr() + "V12@A"


def write_def(path, dll, count, machine, seed=None, c_share=0.40):
    """A .def of `count` exports: `c_share` of them plain C names, a tenth stdcall
    names (i386), then C++ names, data and ordinal-only exports."""
    rng = random.Random(seed or "quenlark-bench/%s/%d" % (machine, count))
    namer = Namer(rng, machine == "x86-64")
    lines = ["LIBRARY " + dll, "EXPORTS"]
    for ordinal in range(1, count + 1):
        kind = rng.random()
        if kind < c_share:
            name, extra = namer.unique(namer.c_name), ""
        elif kind < c_share + 0.10 and machine == "i386":
            name, extra = namer.unique(namer.stdcall_name), ""
        elif kind < 0.88:
            name, extra = namer.unique(namer.cpp_name), ""
        elif kind < 0.94:
            name, extra = namer.unique(namer.data_name), " DATA"
        else:
            name, extra = namer.unique(namer.c_name), " NONAME"  # by ordinal only
        lines.append("%s @%d%s" % (name, ordinal, extra))
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def mutate_def(text, seed, share=0.01):
    """The next version of a .def that write_def wrote: each export is removed,
    changed or followed by a new one with the chance `share` each. A change is,
    in turn, a new ordinal (a new hint for an export by name), DATA added or
    dropped, NONAME added or dropped. New ordinals come after the highest."""
    rng = random.Random(seed)
    lines = text.rstrip("\n").split("\n")
    head, exports = lines[:2], lines[2:]
    names = {line.split(" @")[0] for line in exports}
    ordinal = max(int(line.split(" @")[1].split()[0]) for line in exports) if exports else 0
    namer = Namer(rng, False)
    namer.used = names
    out = list(head)
    changes = 0
    for line in exports:
        name, rest = line.split(" @")
        words = rest.split()
        draw = rng.random()
        if draw < share:
            continue
        if draw < 2 * share:
            kind = changes % 3
            changes += 1
            if kind == 0:
                ordinal += 1
                words[0] = str(ordinal)
            elif kind == 1:
                words = words[:1] if "DATA" in words else words[:1] + ["DATA"]
            else:
                words = words[:1] if "NONAME" in words else words[:1] + ["NONAME"]
            line = "%s @%s" % (name, " ".join(words))
        out.append(line)
        if rng.random() < share:
            ordinal += 1
            out.append("%s @%d" % (namer.unique(namer.c_name), ordinal))
    if ordinal > 65535:
        raise ValueError("no ordinals left for the next version")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--counts", default="6000,20000,60000")
    parser.add_argument("--machines", default="i386,x86-64")
    parser.add_argument("--dlltool", default=shutil.which("llvm-dlltool-19") or "llvm-dlltool")
    args = parser.parse_args()

    os.makedirs(args.outdir, exist_ok=True)
    for machine in args.machines.split(","):
        for count in (int(c) for c in args.counts.split(",")):
            stem = os.path.join(args.outdir, "%s-%d" % (machine, count))
            dll = "qlbench%s_%d.dll" % ("64" if machine == "x86-64" else "32", count)
            write_def(stem + ".def", dll, count, machine)
            argv = [args.dlltool, "-m", DLLTOOL_MACHINES[machine], "-d", stem + ".def",
                    "-l", stem + ".lib"]
            if machine == "i386":
                argv.append("-k")  # stdcall names are imported undecorated, as the system's are
            subprocess.run(argv, check=True)
            print("%s.lib: %d exports, %d bytes" % (stem, count, os.path.getsize(stem + ".lib")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
