#!/usr/bin/env bash
# run-e2e.sh ARCH WORKDIR DRIVER.exe [ARGS...]: runs the end-to-end driver of the
# Windows build ARCH (win32 or win64) under Wine on a private X display (Xvfb)
# inside Wine's virtual desktop, in a Wine prefix under WORKDIR. Xvfb and the
# prefix's wineserver are stopped on every way out. Passes only if the driver
# exits 0 and its GoogleTest report shows no failure. Under emulation the whole
# run is inside the private namespace of cmake/wine.sh, and every wait of the
# driver and this script's own limit are QUENLARK_TIME_FACTOR times as long.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine.sh"
arch=$1
if [ "$arch" = win32 ] && ! quenlark_win32_runs; then
  echo "run-e2e: cannot run the 32-bit driver: $QUENLARK_WIN32_WHY" >&2
  exit 1
fi
quenlark_enter_namespace_for "$arch" "${BASH_SOURCE[0]}" "$@"
workdir=$(realpath -m "$2")
driver=$3
shift 3
mkdir -p "$workdir"

quenlark_wine_env "$arch" "$workdir/wineprefix"
QUENLARK_TIME_FACTOR=$(quenlark_time_factor "$arch")
export QUENLARK_TIME_FACTOR
if [ "$arch" = win32 ]; then
  echo "run-e2e: the 32-bit driver runs $(quenlark_win32_how); waits x$QUENLARK_TIME_FACTOR" >&2
fi
# Wine takes its ANSI code page from the locale its wineserver starts in:
# C.UTF-8 gives 1252, QUENLARK_E2E_LOCALE=ja_JP.UTF-8 gives 932.
export LC_ALL=${QUENLARK_E2E_LOCALE:-C.UTF-8}
unset WAYLAND_DISPLAY

xvfb_pid=
driver_pid=
cleanup() {
  if [ -n "$driver_pid" ]; then
    kill "$driver_pid" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$workdir/display"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A wineserver left from an interrupted run would still draw on its old display.
wineserver -k >/dev/null 2>&1 || true

# Xvfb picks a free display number and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$workdir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$workdir/display" ] || { echo "run-e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$workdir/display")

# The marker names what the prefix holds: a prefix made before the fonts were
# linked in is made again.
ready=$WINEPREFIX/.e2e-ready-fonts
if [ ! -f "$ready" ]; then
  echo "run-e2e: making the Wine prefix $WINEPREFIX (once)" >&2
  rm -rf "$WINEPREFIX"
  quenlark_wine_prefix
  # Every window goes into one virtual desktop: Wine then draws the frames and
  # title bars itself, as no window manager runs on Xvfb.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null
  # A crash prints its backtrace and ends the process instead of waiting in a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  wineserver --wait || true
  touch "$ready"
fi

report=$workdir/e2e-report.xml
rm -f "$report"
status=0
# Well inside ctest's own timeout (CMakeLists.txt gives both, and both are
# scaled by the same factor), so that the cleanup above always runs. In the
# background, so that a signal is handled at once rather than after the driver.
seconds=${QUENLARK_E2E_SECONDS:-200}
limit=$((seconds * QUENLARK_TIME_FACTOR))
timeout --kill-after=10 "$limit" "${QUENLARK_WINE_RUN[@]}" "$driver" --gtest_output="xml:$(winepath -w "$report")" "$@" &
driver_pid=$!
wait "$driver_pid" || status=$?
driver_pid=
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run-e2e: waited $limit s ($seconds s x QUENLARK_TIME_FACTOR $QUENLARK_TIME_FACTOR) for the driver to end: stopped it" >&2
fi

if [ ! -f "$report" ]; then
  echo "run-e2e: the driver wrote no report (exit status $status)" >&2
  exit 1
fi
if ! grep -q '<testsuites[^>]* failures="0"[^>]* errors="0"' "$report"; then
  echo "run-e2e: the report shows failures" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run-e2e: the driver exited with status $status" >&2
  exit 1
fi
