#!/usr/bin/env bash
# Seeds for the API set schema reader's fuzz target: Wine's apisetschema.dll of
# both machines, and the bytes of their section .apiset alone (a namespace as
# the reader parses it).
#   make_api_set_seeds.sh OUTDIR [ignored...]
set -euo pipefail
out=$1
mkdir -p "$out"
for pair in "x86-64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows" \
            "i386 /usr/lib/i386-linux-gnu/wine/i386-windows"; do
  set -- $pair
  [ -f "$2/apisetschema.dll" ] || continue
  cp "$2/apisetschema.dll" "$out/apisetschema-$1.dll"
  llvm-objcopy-19 --dump-section ".apiset=$out/apiset-$1.bin" "$2/apisetschema.dll" /dev/null
done
