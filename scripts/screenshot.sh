#!/usr/bin/env bash
# Photographs the real quenlark.exe for the README, on a private virtual X display
# (Xvfb) with Wine drawing the window frame itself (virtual desktop mode):
#   docs/quenlark.png          the dialog as it opens
#   docs/quenlark-loaded.png   the dialog after "Open Lib" on LIBFILE
#   docs/quenlark-find.png     then the Find dialog (Ctrl+F) over it, having found
#                              QUENLARK_SCREENSHOT_FIND (default Py_Initialize)
# Usage: bash scripts/screenshot.sh [LIBFILE]   (default: the corpus's python27.lib)
# The 32-bit program where this host runs 32-bit x86 programs, natively or under
# emulation (cmake/wine.sh, whose time factor stretches the waits), else the
# 64-bit one.
# QUENLARK_BUILD_DIR picks another build tree of that preset (default build/win32 or build/win64).
set -euo pipefail
lib=$(realpath "${1:-$(dirname "$0")/../tests/corpus/python27.lib}")
cd "$(dirname "$0")/.."
source cmake/wine.sh

bash scripts/setup.sh
quenlark_pick_build screenshot emulate
factor=$(quenlark_time_factor "$QUENLARK_ARCH")
build=$(realpath -m "${QUENLARK_BUILD_DIR:-build/$QUENLARK_ARCH}")
cmake --preset "$QUENLARK_ARCH" -B "$build" >/dev/null
cmake --build "$build" -j2 --target quenlark >/dev/null
exe=$build/app/quenlark.exe
# A prefix of its own, so that stopping it here cannot touch a quenlark the user runs.
prefix=$build/wineprefix-screenshot


tmp=$(mktemp -d)
xvfb_pid=
quenlark_pid=
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  [ -z "$quenlark_pid" ] || wait "$quenlark_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")

# Waits until `xdotool search` finds a window whose title matches $1 (or, with
# "gone", until none does).
wait_window() {
  for _ in $(seq $((120 * factor))); do
    if xdotool search --name "$1" >/dev/null 2>&1; then
      [ "${2:-}" != gone ] && return 0
    else
      [ "${2:-}" = gone ] && return 0
    fi
    sleep 0.5
  done
  echo "screenshot: waited $((60 * factor)) s for the window '$1'${2:+ to be $2}: gave up" >&2
  if [ -n "$quenlark_pid" ] && ! kill -0 "$quenlark_pid" 2>/dev/null; then
    echo "screenshot: quenlark.exe did not start or has ended; Wine said:" >&2
    cat "$tmp/wine.log" >&2
  fi
  exit 1
}

# Saves the dialog, frame included, once its picture has stopped changing.
shoot() {
  local id geometry
  id=$(xdotool search --name '^quenlark$' | head -n 1)
  geometry=$(xwininfo -id "$id" | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print w "x" h "+" x "+" y}')
  import -window root -crop "$geometry" +repage "$tmp/last.png"
  for _ in $(seq $((60 * factor))); do
    sleep 1
    import -window root -crop "$geometry" +repage "$tmp/now.png"
    if cmp -s <(convert "$tmp/last.png" rgb:-) <(convert "$tmp/now.png" rgb:-); then
      mkdir -p docs
      cp "$tmp/now.png" "$1"
      echo "screenshot: wrote $1 ($geometry)"
      return 0
    fi
    mv "$tmp/now.png" "$tmp/last.png"
  done
  echo "screenshot: the dialog kept changing for $((60 * factor)) s" >&2
  exit 1
}

cmake/wine-run.sh "$QUENLARK_ARCH" "$prefix" explorer /desktop=quenlark,800x600 "$exe" \
  >/dev/null 2>"$tmp/wine.log" &
quenlark_pid=$!
wait_window '^quenlark$'
desktop=$(xdotool search --name '^quenlark - Wine desktop$' | head -n 1)
xdotool windowfocus --sync "$desktop"

# "Open Lib" has the focus: Enter presses it. The first time the file dialog is
# cancelled, which changes nothing in the dialog but has it drawn active (with no
# window manager, its caption is first drawn as inactive).
xdotool key Return
wait_window '^Open$'
sleep 1
xdotool key Escape
wait_window '^Open$' gone
shoot docs/quenlark.png

# Then type the library's path into the file dialog.
xdotool key Return
wait_window '^Open$'
sleep 1
xdotool type --delay 10 "Z:${lib//\//\\}"
xdotool key Return
wait_window '^Open$' gone
shoot docs/quenlark-loaded.png

# Then Ctrl+F, and "Find Next" (Enter) for a name of the list: the Find dialog
# stands over the list, with the line it found chosen.
xdotool key ctrl+f
wait_window '^Find$'
sleep 1
xdotool type --delay 10 "${QUENLARK_SCREENSHOT_FIND:-Py_Initialize}"
xdotool key Return
shoot docs/quenlark-find.png
