#!/usr/bin/env bash
# wine-run.sh ARCH PREFIX PROGRAM [ARGS...]: runs a Windows program of the build
# ARCH (win32 or win64) under Wine in the private prefix PREFIX, made on first
# use. The program's exit status is ours.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
quenlark_wine_env "$1" "$2"
shift 2
if [ "$WINEARCH" = win32 ] && ! quenlark_win32_runs; then
  echo "wine-run: cannot run $1: $QUENLARK_WIN32_WHY" >&2
  exit 1
fi
quenlark_wine_prefix
# One server, with Wine's own background programs, serves a run of programs and
# lingers 30 s after the last: a program that connects while a server is going
# away fails ("recvmsg: Connection reset by peer"). The background programs are
# started here, away from the caller's output, since they live as long as the
# server: started by the caller's program they would hold its output open (and a
# test runner waiting for it) until the server ends. A server already running
# says so and stays as it is.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec "$QUENLARK_WINE" "$@"
