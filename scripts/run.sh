#!/usr/bin/env bash
# Sets up what is missing, builds quenlark.exe and opens it under Wine on your display.
#   bash scripts/run.sh            open quenlark (needs an X display)
#   bash scripts/run.sh LIBFILE    print LIBFILE's lines with quenlark-dump instead (no display needed)
# Without a display: xvfb-run -a bash scripts/run.sh, or bash scripts/screenshot.sh for a picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if [ $# -gt 0 ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target quenlark-dump >/dev/null
  exec build/native/cli/quenlark-dump "$@"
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

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target quenlark >/dev/null
echo "run: starting quenlark.exe under Wine (prefix build/win32/wineprefix)"
exec cmake/wine-run.sh build/win32/wineprefix build/win32/app/quenlark.exe
