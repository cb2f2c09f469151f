#!/usr/bin/env bash
# Seeds for the snapshot reader's fuzz target: snapshots made by the tests'
# model (tests/snapshot/make_snapshot.py) of a few small Wine DLLs, each alone
# (forwarders, ordinals by number only, imports by name and ordinal), of a file
# that is no PE image, and of the start of Wine's API set schema.
#   make_snapshot_seeds.sh OUTDIR [ignored...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
make="$here/../tests/snapshot/make_snapshot.py"
readobj=$(command -v llvm-readobj-19 || command -v llvm-readobj)
out=$1
mkdir -p "$out"
wine64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
wine32=/usr/lib/i386-linux-gnu/wine/i386-windows
for dll in "$wine64/acledit.dll" "$wine64/avrt.dll" "$wine32/msnet32.dll" "$wine64/sfc.dll" \
           "$wine64/libkernel32.a"; do
  [ -f "$dll" ] || continue
  python3 "$make" --readobj "$readobj" --out "$out/$(basename "$(dirname "$dll")")-$(basename "$dll").jsonl" \
    "$dll" >/dev/null
done
# The schema's first objects, and its end: a seed of every API set field.
python3 "$make" --readobj "$readobj" --out "$out/schema-whole.tmp" "$wine64/apisetschema.dll" >/dev/null
{ head -n 1 "$out/schema-whole.tmp" | sed 's/"api_sets":[0-9]*/"api_sets":6/'
  grep -m 6 '"kind":"api-set"' "$out/schema-whole.tmp"
  tail -n 1 "$out/schema-whole.tmp"; } >"$out/schema.jsonl"
rm "$out/schema-whole.tmp"
