#!/usr/bin/env python3
"""An independent reading of real API set schemas, for the C++ reader to agree with.

Copies each apisetschema.dll into OUT/LABEL/ and writes OUT/LABEL/expected.tsv:
one line per query, "NAME<TAB>IMPORTER<TAB>HOST" (HOST "(unknown)" or "(no host)"),
from its own reading of the layout of version 6: the namespace header (Version,
Size, Flags, Count, EntryOffset, HashOffset, HashFactor), entries of six 32-bit
fields (Flags, NameOffset, NameLength, HashedLength, ValueOffset, ValueCount)
and values of five (Flags, NameOffset, NameLength, ValueOffset, ValueLength),
offsets from the section's start, names UTF-16LE.
"""
import argparse
import os
import shutil
import struct
import sys


def apiset_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        header = data[table + 40 * i:table + 40 * (i + 1)]
        if header[:8].rstrip(b"\0") == b".apiset":
            virtual, _, raw, at = struct.unpack_from("<IIII", header, 8)
            return data[at:at + min(virtual, raw)]
    raise SystemExit("no .apiset section")


def sets_of(space):
    version, size, _flags, count, entries, _hashes, _factor = struct.unpack_from("<7I", space, 0)
    assert version == 6 and size <= len(space)

    def text(offset, length):
        return space[offset:offset + length].decode("utf-16-le")

    for i in range(count):
        _f, name_at, name_len, hashed, values_at, value_count = struct.unpack_from(
            "<6I", space, entries + 24 * i)
        hosts = []
        for j in range(value_count):
            _vf, mod_at, mod_len, host_at, host_len = struct.unpack_from(
                "<5I", space, values_at + 20 * j)
            hosts.append((text(mod_at, mod_len), text(host_at, host_len)))
        yield text(name_at, name_len), text(name_at, hashed), hosts


def expected(name, hosts, importer):
    chosen = None
    for module, host in hosts:
        if module and module.lower() == importer.lower():
            return host or "(no host)"
        if not module and chosen is None:
            chosen = host
    return chosen or "(no host)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--schema", action="append", default=[], help="LABEL=PATH")
    args = parser.parse_args()
    for pair in args.schema:
        label, path = pair.split("=", 1)
        folder = os.path.join(args.out, label)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(path, os.path.join(folder, "apisetschema.dll"))
        with open(path, "rb") as f:
            sets = list(sets_of(apiset_section(f.read())))
        lines = [f"#sets\t{len(sets)}\n"]
        first = {}
        for name, compared, hosts in sets:
            first.setdefault(compared.lower(), hosts)
        for name, compared, hosts in sets:
            # Of two sets compared alike, the first is found.
            hosts = first[compared.lower()]
            # The name itself, with another last version number and ".dll",
            # and in upper case, for the default importer and for each
            # module the set names a host for.
            dash = name.rfind("-")
            queries = [name, name[:dash] + "-9.dll", name.upper()]
            importers = ["app.exe"] + [module for module, _ in hosts if module]
            for query in queries:
                for importer in importers:
                    lines.append(f"{query}\t{importer}\t{expected(name, hosts, importer)}\n")
            assert compared == name[:dash], name
        lines.append("api-ms-win-nothing-here-l1-1-0\tapp.exe\t(unknown)\n")
        with open(os.path.join(folder, "expected.tsv"), "w", encoding="utf-8", newline="\n") as out:
            out.write("".join(lines))
        print(f"{label}: {len(sets)} API sets, {len(lines)} queries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
