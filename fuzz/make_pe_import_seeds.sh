#!/usr/bin/env bash
# Seeds for the import reader's fuzz target: the import reader's test program
# as LLVM 19 links it (tests/programs/fixtures: imports by name and by ordinal,
# a delay-loaded DLL; i386, x86-64 and arm64), and small Wine programs of both
# machines stripped of their debug sections, so that each fits the fuzzer's
# input size whole.
#   make_pe_import_seeds.sh OUTDIR [ignored...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"

built=$(mktemp -d)
trap 'rm -rf "$built"' EXIT
python3 "$here/../tests/programs/make_programs.py" --out "$built" --readobj llvm-readobj-19 \
  --clang clang-19 --dlltool llvm-dlltool-19 --lld lld-link-19 >/dev/null
for machine in x86-64 i386 arm64; do
  cp "$built/fixtures/$machine/hello.exe" "$out/hello-$machine.exe"
done

for pair in "x86_64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows" \
            "i686 /usr/lib/i386-linux-gnu/wine/i386-windows"; do
  set -- $pair
  for program in hostname whoami subst; do
    [ -f "$2/$program.exe" ] || continue
    "$1-w64-mingw32-strip" -o "$out/wine-$program-$1.exe" "$2/$program.exe"
  done
done
