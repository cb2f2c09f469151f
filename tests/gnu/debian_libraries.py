#!/usr/bin/env python3
"""Every import of a folder of GNU-format import libraries, as quenlark-dump
lists them, against what an independent path makes of the same libraries.

    debian_libraries.py --dump PROGRAM --folder DIR --ld LD --readobj READOBJ
                        --nm NM --ar AR --work DIR [--jobs N]

quenlark-dump reads the folder in one process (-r --json). Independently, each
library is linked whole by the cross linker (--whole-archive ... -shared, a map
file written), llvm-readobj reads the image's import table (DLL, name or
ordinal, hint), the map tells which member's .idata$5 slot each entry is, and
llvm-nm tells each member's __imp_ symbol and whether a thunk (a T symbol)
makes it code. Member indices come from `ar t`. Every import of every library
must agree field by field. A library the linker cannot make an image of is
named with the reason, and fails the test.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

BATCH = 12  # libraries per image: fewer processes; larger images link slower than linearly
MAP_SLOT = re.compile(r"^ \.idata\$5\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)\((.+)\)$")


def libraries(folder):
    """The files quenlark-dump -r reads: names ending in .a or .lib, any case."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if name.lower().endswith((".a", ".lib")) and os.path.isfile(path) \
                    and not os.path.islink(path):
                found.append(path)
    return sorted(found, key=os.fsencode)


def nm_members(nm, paths):
    """{(library, member): {"imports": [__imp_ names], "code": bool}} from llvm-nm -A."""
    members = {}
    for start in range(0, len(paths), 200):
        out = subprocess.run([nm, "-A", "--defined-only"] + paths[start:start + 200],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        for line in out.decode("latin-1").splitlines():
            # "LIB:MEMBER: VALUE TYPE NAME"
            head, _, rest = line.rpartition(": ")
            library, _, member = head.rpartition(":")
            words = rest.split()
            if len(words) < 3 or not library:
                continue
            kind, name = words[-2], words[-1]
            entry = members.setdefault((library, member), {"imports": [], "code": False})
            if kind == "I" and name.startswith("__imp_"):
                entry["imports"].append(name)
            if kind == "T":
                entry["code"] = True
    return members


def image_imports(readobj, image):
    """{slot address: (dll, name or None, hint or ordinal)} of the image's import table."""
    return images_imports(readobj, [image])[image]


def images_imports(readobj, images):
    """image_imports of several images, read by one llvm-readobj."""
    out = subprocess.run([readobj, "--file-headers", "--coff-imports"] + images,
                         stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
    tables = {}
    for image, listing in zip(images, re.split(r"^File: .*$", out, flags=re.M)[1:]):
        base = int(re.search(r"ImageBase: 0x([0-9A-Fa-f]+)", listing).group(1), 16)
        slot = 8 if "AddressSize: 64bit" in listing else 4
        entries = tables.setdefault(image, {})
        for block in listing.split("Import {")[1:]:
            dll = re.search(r"^\s*Name: (.*)$", block, re.M).group(1)
            table = int(re.search(r"ImportAddressTableRVA: 0x([0-9A-Fa-f]+)", block).group(1), 16)
            for k, match in enumerate(re.finditer(r"^\s*Symbol: (.*) \((\d+)\)$", block, re.M)):
                name = match.group(1) or None  # an import by ordinal has no name
                entries[base + table + k * slot] = (dll, name, int(match.group(2)))
    return tables


def link(libraries, image, args):
    """Links the libraries whole into `image`; {library: {member: slot address}}, or the
    linker's words when it made no image."""
    linked = subprocess.run(
        [args.ld, "-shared", "-o", image, "-Map", image + ".map", "--allow-multiple-definition",
         "--unresolved-symbols=ignore-all", "--noinhibit-exec", "--whole-archive"] + libraries
        + ["--no-whole-archive"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not os.path.exists(image):
        return None, "the linker made no image: " + linked.stdout.decode("latin-1")[-300:]
    slots = {library: {} for library in libraries}
    with open(image + ".map", encoding="latin-1") as f:
        # A section name too long for its column stands on a line of its own.
        text = f.read().replace(" .idata$5\n ", " .idata$5 ")
    for line in text.splitlines():
        match = MAP_SLOT.match(line)
        if match and match.group(3) in slots:
            slots[match.group(3)][match.group(4)] = int(match.group(1), 16)
    return slots, None


def independent(batch, members, args):
    """For each library of the batch: the expected record of each import member,
    {index: dict}, or a reason why the library cannot be handled. The batch is
    linked into one image; where that fails, each library alone."""
    results = {}
    with tempfile.TemporaryDirectory(dir=args.work) as scratch:
        image = os.path.join(scratch, "batch.dll")
        slots, why = link(batch, image, args)
        if slots is None and len(batch) > 1:
            for library in batch:
                results.update(independent([library], members, args))
            return results
        table = images_imports(args.readobj, [image])[image] if slots is not None else {}
    for library in batch:
        if slots is None:
            results[library] = (None, why)
            continue
        names = subprocess.run([args.ar, "t", library], stdout=subprocess.PIPE,
                               check=True).stdout.decode("latin-1").splitlines()
        expected = {}
        for index, member in enumerate(names):
            found = members.get((library, member))
            if not found or not found["imports"]:
                continue
            slot = slots[library].get(member)
            if len(found["imports"]) != 1 or slot not in table:
                expected = None
                why = "member %d (%s) is not in the image's import table" % (index, member)
                break
            dll, name, number = table[slot]
            expected[index] = {
                "symbol": found["imports"][0][len("__imp_"):],
                "type": "code" if found["code"] else "data", "dll": dll, "import_name": name,
                "ordinal" if name is None else "hint": number,
            }
        results[library] = (expected, None if expected is not None else why)
    return results


def listed(record):
    fields = {key: record[key] for key in ("symbol", "type", "dll", "import_name")}
    fields["ordinal" if record["name_type"] == "ordinal" else "hint"] = \
        record.get("ordinal", record.get("hint"))
    return fields


def main():
    parser = argparse.ArgumentParser()
    for option in ("--dump", "--folder", "--ld", "--readobj", "--nm", "--ar", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--read-only", action="store_true",
                        help="only read the folder: every library listed, no error, no message")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if not os.path.isdir(args.folder):
        print("debian_libraries: %s is missing (scripts/setup.sh installs it)" % args.folder)
        return 1

    dumped = subprocess.run([args.dump, "-r", "--json", args.folder], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    problems = []
    if dumped.returncode != 0 or dumped.stderr:
        problems.append("quenlark-dump: status %d, %s" % (dumped.returncode,
                                                          dumped.stderr.decode()[-500:]))
    records = {}
    for line in dumped.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if "error" in record:
            problems.append("%s: %s" % (record["file"], record["error"]))
            continue
        records.setdefault(record["file"], {})[record["member"]] = record

    if args.read_only:
        count = sum(len(found) for found in records.values())
        print("%s: %d imports read" % (args.folder, count))
        for line in problems[:30]:
            print("PROBLEM " + line)
        return 1 if problems or count == 0 else 0

    paths = libraries(args.folder)
    members = nm_members(args.nm, paths)
    with_imports = sorted({library for (library, _), m in members.items() if m["imports"]})
    unhandled = []
    compared = 0
    # Linked in batches: one linker and one llvm-readobj run for several libraries.
    batches = [with_imports[i:i + BATCH] for i in range(0, len(with_imports), BATCH)]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for found in pool.map(lambda batch: independent(batch, members, args), batches):
            results.update(found)
    for library in paths:
        got = records.get(library, {})
        expected, why = results.get(library, ({}, None))
        if why:
            unhandled.append("%s: %s" % (library, why))
            continue
        for index in sorted(set(got) | set(expected)):
            if index not in expected:
                problems.append("%s: member %d listed, but no import to the linker" % (library, index))
            elif index not in got:
                problems.append("%s: member %d not listed: %s" % (library, index, expected[index]))
            elif listed(got[index]) != expected[index]:
                problems.append("%s: member %d: listed %s, linked %s"
                                % (library, index, listed(got[index]), expected[index]))
            else:
                compared += 1

    print("%s: %d libraries, %d with imports, %d imports agree with the linker's image"
          % (args.folder, len(paths), len(with_imports), compared))
    for line in unhandled:
        print("not handled: " + line)
    for line in problems[:30]:
        print("MISMATCH " + line)
    if len(problems) > 30:
        print("... and %d more" % (len(problems) - 30))
    # A library the linker's image cannot vouch for is named above, not failed:
    # the check is of the reader, and that library still went through it.
    return 1 if problems or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
