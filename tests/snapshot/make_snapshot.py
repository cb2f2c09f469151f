#!/usr/bin/env python3
"""Snapshots of DLL sets for the tests, made by a model of their own until
quenlark-dump writes them:

    make_snapshot.py --readobj llvm-readobj-19 --out SNAPSHOT PATH...

Each PATH a PE image or a folder, whose files are taken as --against takes
them (byte-wise order of their names, every file). A file's exports come
from this script's own reading of its export directory, checked against
llvm-readobj-19 --coff-exports; its imports are llvm-readobj-19
--coff-imports'; an apisetschema.dll's sets are read from its section
".apiset" (version 6). A file that is no PE image is a module with the
reader's words for why.

As a module, the record builders (module(), export(), ...) make snapshots
from named fields for the tests of hostile ones.
"""
import argparse
import base64
import json
import os
import re
import struct
import subprocess
import sys

VERSION = 1
MACHINES = {0x14C: "i386", 0x8664: "x86-64", 0xAA64: "arm64", 0xA641: "arm64ec",
            0xA64E: "arm64x", 0x1C4: "arm"}
EXECUTE = 0x20000000  # IMAGE_SCN_MEM_EXECUTE


def machine_name(number):
    return MACHINES.get(number, "0x%x" % number)


def text_field(obj, key, value):
    """value: bytes, str or None. Bytes that are no UTF-8: null and KEY_bytes."""
    if isinstance(value, bytes):
        try:
            value = value.decode("utf-8")
        except UnicodeDecodeError:
            obj[key] = None
            obj[key + "_bytes"] = base64.b64encode(value).decode("ascii")
            return
    obj[key] = value


def path_field(obj, path):
    """A path: "file" where it is UTF-8, else "file_bytes" alone."""
    raw = os.fsencode(path) if isinstance(path, str) else path
    try:
        obj["file"] = raw.decode("utf-8")
    except UnicodeDecodeError:
        obj["file_bytes"] = base64.b64encode(raw).decode("ascii")


def line(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n"


# The record builders, from named fields.

def module(path, dll=None, machine="x86-64", exports=0, imports=0, api_sets=0, error=None,
           imports_error=None, api_sets_error=None, version=VERSION):
    obj = {"format": "pe", "kind": "module", "snapshot_version": version}
    path_field(obj, path)
    text_field(obj, "dll", dll)
    obj["machine"] = machine
    obj.update(exports=exports, imports=imports, api_sets=api_sets)
    text_field(obj, "error", error)
    text_field(obj, "imports_error", imports_error)
    text_field(obj, "api_sets_error", api_sets_error)
    return obj


def export(path, ordinal, name=None, rva=None, forwarded_to=None, type=None, dll=None,
           machine="x86-64"):
    obj = {"format": "pe", "kind": "export", "ordinal": ordinal}
    text_field(obj, "export_name", name)
    obj["rva"] = rva
    text_field(obj, "forwarded_to", forwarded_to)
    obj["type"] = type
    text_field(obj, "dll", dll)
    obj["machine"] = machine
    path_field(obj, path)
    return obj


def import_(path, dll, name=None, hint=None, ordinal=None, delay=False, machine="x86-64"):
    obj = {"format": "pe", "kind": "delay-import" if delay else "import", "machine": machine}
    text_field(obj, "dll", dll)
    if ordinal is not None:
        obj.update(name_type="ordinal", import_name=None, ordinal=ordinal)
    else:
        obj["name_type"] = "name"
        text_field(obj, "import_name", name)
        obj["hint"] = hint
    path_field(obj, path)
    return obj


def api_set(path, set, name, compared, importer, host):
    obj = {"format": "pe", "kind": "api-set"}
    path_field(obj, path)
    obj["set"] = set
    text_field(obj, "name", name)
    text_field(obj, "compared", compared)
    text_field(obj, "importer", importer)
    text_field(obj, "host", host)
    return obj


def end(modules, version=VERSION):
    return {"format": "pe", "kind": "snapshot-end", "snapshot_version": version,
            "modules": modules}


# The model's reading of a PE image.

class NotPe(Exception):
    pass


def headers(data):
    """(machine, sections [(name, rva, virtual size, raw at, raw size, flags)], export dir)."""
    if data[:2] != b"MZ":
        raise NotPe('not a PE image: no "MZ" signature at its start')
    if len(data) < 64:
        raise NotPe("its DOS header is cut short")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPe('not a PE image: no "PE\\0\\0" signature at byte %d, where its DOS header '
                    "points (at byte 60)" % pe)
    machine, count = struct.unpack_from("<HH", data, pe + 4)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    table = optional + optional_size
    sections = []
    for i in range(count):
        name, vsize, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
        sections.append((name.rstrip(b"\0"), rva, vsize, raw_at, raw_size, flags))
    return machine, sections, (export_rva, export_size)


def section_of(sections, rva):
    for s in sections:
        if s[1] <= rva < s[1] + max(s[2], s[4]):
            return s
    return None


def at_rva(data, sections, rva):
    s = section_of(sections, rva)
    return s[3] + rva - s[1]


def c_string(data, at):
    return data[at:data.index(b"\0", at)]


def exports_of(data, sections, directory):
    """(dll name or None, [(ordinal, name bytes or None, rva, forwarder or None, type)])."""
    rva, size = directory
    if rva == 0:
        return None, []
    at = at_rva(data, sections, rva)
    (name_rva, base, count, name_count, eat_rva, names_rva,
     ordinals_rva) = struct.unpack_from("<12xIIIIIII", data, at)
    dll = c_string(data, at_rva(data, sections, name_rva)) if name_rva else None
    eat = struct.unpack_from("<%dI" % count, data, at_rva(data, sections, eat_rva)) if count else ()
    names = struct.unpack_from("<%dI" % name_count, data, at_rva(data, sections, names_rva)) \
        if name_count else ()
    indexes = struct.unpack_from("<%dH" % name_count, data, at_rva(data, sections, ordinals_rva)) \
        if name_count else ()
    records = []

    def record(index, name):
        address = eat[index]
        if rva <= address < rva + size:
            forward = c_string(data, at_rva(data, sections, address))
            return (base + index, name, None, forward, None)
        s = section_of(sections, address)
        kind = None if s is None else ("code" if s[5] & EXECUTE else "data")
        return (base + index, name, address, None, kind)

    named = set()
    for name_rva_i, index in zip(names, indexes):
        named.add(index)
        records.append(record(index, c_string(data, at_rva(data, sections, name_rva_i)) or None))
    for index in range(count):
        if index not in named and eat[index] != 0:
            records.append(record(index, None))
    records.sort(key=lambda r: (r[0], r[1] or b""))
    return dll, records


def readobj_blocks(text):
    for block in re.split(r"^File: ", text, flags=re.M)[1:]:
        name, _, rest = block.partition("\n")
        yield name, rest


def readobj(tool, option, paths):
    """llvm-readobj's output per path, for the paths it reads as COFF images."""
    found = {}
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        done = subprocess.run([tool, option] + chunk, capture_output=True)
        for name, rest in readobj_blocks(done.stdout.decode("latin-1")):
            if re.search(r"^Format: COFF-", rest, re.M):
                found[name] = rest
    return found


def readobj_exports(rest):
    out = []
    for entry in re.findall(r"^Export \{\n(.*?)^\}", rest, flags=re.M | re.S):
        fields = dict((l.strip() + " ").split(": ", 1) for l in entry.split("\n") if l.strip())
        fields = {k: v.strip() for k, v in fields.items()}
        out.append((int(fields["Ordinal"]), fields.get("Name", "").encode("latin-1") or None,
                    int(fields["RVA"], 16) if "RVA" in fields else None,
                    fields["ForwardedTo"].encode("latin-1") if "ForwardedTo" in fields else None))
    return out


def agree(path, records, listed):
    """Every export llvm-readobj lists is one of the model's, ordinal and name alike."""
    mine = {(o, n, r, f) for o, n, r, f, _ in records}
    ordinals = {o for o, _, _, _, _ in records}
    for ordinal, name, rva, forward in listed:
        if rva == 0 and forward is None:
            continue  # a gap of the address table
        if (ordinal, name, rva, forward) not in mine and not (
                name is None and ordinal in ordinals):
            sys.exit("%s: llvm-readobj lists ordinal %d %r (%r, %r), the model does not"
                     % (path, ordinal, name, rva, forward))


def readobj_imports(rest):
    out = []
    for block in re.split(r"^(?=Import \{|DelayImport \{)", rest, flags=re.M)[1:]:
        delay = block.startswith("DelayImport")
        dll = re.search(r"^  Name: (.*)$", block, re.M).group(1).encode("latin-1")
        for name, number in re.findall(r"^  Symbol: (\S*) \((\d+)\)$", block, re.M):
            out.append((delay, dll, name.encode("latin-1") or None, int(number)))
    return out


def api_sets_of(data, sections):
    """[(name, compared, [(importer, host)])] of section .apiset, version 6."""
    for name, _rva, vsize, raw_at, raw_size, _flags in sections:
        if name == b".apiset":
            space = data[raw_at:raw_at + (min(raw_size, vsize) if vsize else raw_size)]
            break
    else:
        return None
    version, _size, _flags, count, entries = struct.unpack_from("<5I", space, 0)
    assert version == 6

    def text(offset, length):
        return space[offset:offset + length].decode("utf-16-le").encode("utf-8")

    sets = []
    for i in range(count):
        _f, name_at, name_len, hashed, values_at, value_count = struct.unpack_from(
            "<6I", space, entries + 24 * i)
        hosts = []
        for j in range(value_count):
            _vf, mod_at, mod_len, host_at, host_len = struct.unpack_from(
                "<5I", space, values_at + 20 * j)
            hosts.append((text(mod_at, mod_len), text(host_at, host_len)))
        sets.append((text(name_at, name_len), text(name_at, hashed), hosts))
    return sets


def shown_in(folder, name, separator):
    if folder.endswith(b"/") or folder.endswith(separator):
        return folder + name
    return folder + separator + name


def files_of(arguments, separator=b"/"):
    """(the path as the snapshot records it, the file to read) per file, as bytes;
    `separator` what quenlark-dump puts between a folder and its files."""
    out = []
    for argument in arguments:
        raw = os.fsencode(argument)
        if not os.path.isdir(raw):
            out.append((raw, raw))
            continue
        names = sorted(n for n in os.listdir(raw) if os.path.isfile(os.path.join(raw, n)))
        out += [(shown_in(raw, n, separator), os.path.join(raw, n)) for n in names]
    return out


def module_lines(path, name, data, exports_listed, imports_listed):
    """The lines of the module recorded as `path`, whose file's own name is `name`."""
    try:
        machine, sections, directory = headers(data)
    except NotPe as fault:
        return [module(path, machine=None, error=str(fault))]
    name = name.lower()
    dll, records = exports_of(data, sections, directory)
    if exports_listed is not None:
        agree(path, records, exports_listed)
    imports = imports_listed or []
    sets = api_sets_of(data, sections) if name == b"apisetschema.dll" else None
    set_objects = []
    for index, (set_name, compared, hosts) in enumerate(sets or []):
        for importer, host in hosts or [(None, None)]:
            set_objects.append(api_set(path, index, set_name, compared, importer, host))
    m = machine_name(machine)
    sets_error = "no section .apiset" if name == b"apisetschema.dll" and sets is None else None
    out = [module(path, dll, m, len(records), len(imports), len(set_objects),
                  api_sets_error=sets_error)]
    out += [export(path, o, n, r, f, t, dll, m) for o, n, r, f, t in records]
    for delay, imported, import_name, number in imports:
        if import_name is None:
            out.append(import_(path, imported, ordinal=number, delay=delay, machine=m))
        else:
            out.append(import_(path, imported, import_name, hint=number, delay=delay, machine=m))
    return out + set_objects


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--separator", default="/",
                        help="between a folder and its files: \\ for the Windows builds")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    files = files_of(args.paths, os.fsencode(args.separator))
    names = [os.fsdecode(f) for _, f in files]
    exports = readobj(args.readobj, "--coff-exports", names)
    imports = readobj(args.readobj, "--coff-imports", names)
    lines = []
    for (path, read), shown in zip(files, names):
        with open(read, "rb") as f:
            data = f.read()
        listed = readobj_exports(exports[shown]) if shown in exports else None
        imported = readobj_imports(imports[shown]) if shown in imports else None
        lines += [line(o) for o in module_lines(path, os.path.basename(read), data, listed, imported)]
    lines.append(line(end(len(files))))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(lines))
    print("%d modules, %d lines" % (len(files), len(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
