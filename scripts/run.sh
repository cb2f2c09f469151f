#!/usr/bin/env bash
# Sets up what is missing, builds quenlark.exe and opens it under Wine on your display.
#   bash scripts/run.sh                 open quenlark (needs an X display)
#   bash scripts/run.sh [OPTION] LIBFILE...
#                                       run quenlark-dump on the libraries instead
#                                       (no display needed; paths as seen from here)
# Without a display: xvfb-run -a bash scripts/run.sh, or bash scripts/screenshot.sh for a picture.
# The 32-bit program starts where this host runs 32-bit x86 programs, natively or
# under emulation (cmake/wine.sh), else the 64-bit one; it says which. Everything
# but quenlark-dump's output goes to stderr.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source cmake/wine.sh
bash scripts/setup.sh

if [ $# -gt 0 ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target quenlark-dump >/dev/null
  dump=$PWD/build/native/cli/quenlark-dump
  cd "$caller"
  exec "$dump" "$@"
fi

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run: there is no X display (DISPLAY is not set), so quenlark's window has nowhere to open.
  Run it on a virtual display instead:        xvfb-run -a bash scripts/run.sh
  Take a picture of it (docs/quenlark.png):   bash scripts/screenshot.sh
  Or list a library's lines in the terminal:  bash scripts/run.sh LIBFILE
MSG
  exit 1
fi

quenlark_pick_build run emulate
cmake --preset "$QUENLARK_ARCH" >/dev/null
cmake --build --preset "$QUENLARK_ARCH" --target quenlark >/dev/null
echo "run: quenlark.exe under Wine (prefix build/$QUENLARK_ARCH/wineprefix)" >&2
status=0
cmake/wine-run.sh "$QUENLARK_ARCH" "build/$QUENLARK_ARCH/wineprefix" \
  "build/$QUENLARK_ARCH/app/quenlark.exe" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run: quenlark.exe ended with status $status" >&2
fi
exit "$status"
