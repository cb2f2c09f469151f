#!/usr/bin/env bash
# Seeds for the export reader's fuzz target: the crafted DLLs of the --against
# tests, built by the mingw-w64 cross compilers for both machines (ordinals
# with gaps, one by number only, a forwarder, data), and the smallest of
# Wine's DLLs stripped of their debug sections, so that each fits the fuzzer's
# input size whole.
#   make_pe_seeds.sh OUTDIR [ignored...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dlls="$here/../tests/against/dlls"
out=$1
mkdir -p "$out"

for machine in x86_64 i686; do
  for dll in widgets gadgets; do
    "$machine-w64-mingw32-gcc" -shared -nostdlib -Wl,-e,0 -Wl,--no-insert-timestamp \
      -Wl,--enable-stdcall-fixup -o "$out/$dll-$machine.dll" "$dlls/$dll.c" "$dlls/$dll.def"
  done
done

for pair in "x86_64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows" \
            "i686 /usr/lib/i386-linux-gnu/wine/i386-windows"; do
  set -- $pair
  for dll in msnet32 vga sfc avrt; do
    [ -f "$2/$dll.dll" ] || continue
    "$1-w64-mingw32-strip" -o "$out/wine-$dll-$1.dll" "$2/$dll.dll"
  done
done
