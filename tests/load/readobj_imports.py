#!/usr/bin/env python3
"""Every PE image's imports in a folder, as llvm-readobj decodes them, for
the load walk's tests to stand in for the import reader:

    readobj_imports.py --readobj llvm-readobj-19 --folder DIR --out imports.tsv

One line per file read ("NAME<TAB>-<TAB>-<TAB>-"), then one per import
("NAME<TAB>TABLE<TAB>DLL<TAB>NAME or #ORDINAL", TABLE Import or DelayImport),
in file order. Files llvm-readobj does not read as a PE image (archives,
type libraries, anything else) are left out.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import readobj  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    names = sorted(n for n in os.listdir(args.folder)
                   if os.path.isfile(os.path.join(args.folder, n)) and not n.endswith(".a"))
    # One run over all files; llvm-readobj names each one it reads.
    result = subprocess.run([args.readobj, "--coff-imports"] + names, cwd=args.folder,
                            capture_output=True, text=True, errors="replace")
    lines = []
    files = 0
    for name, (form, imports) in readobj.pe_imports(result.stdout).items():
        if "(" in name or not form or not form.startswith("COFF-"):
            continue  # an archive's member, or not a COFF image
        files += 1
        lines.append(f"{name}\t-\t-\t-\n")
        lines += [f"{name}\t{table}\t{dll}\t{what}\n"
                  for table, dll, what in readobj.load_imports(imports)]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(lines))
    print(f"{files} PE images, {len(lines) - files} imports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
