#!/usr/bin/env bash
# wine-run.sh ARCH PREFIX PROGRAM [ARGS...]: runs a Windows program of the build
# ARCH (win32 or win64) under Wine in the private prefix PREFIX, made on first
# use; under emulation (cmake/wine.sh) in the private namespace where qemu-i386
# runs 32-bit programs, entered here unless the caller is already inside. The
# program's exit status is ours.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
if [ "$1" = win32 ] && ! quenlark_win32_runs; then
  echo "wine-run: cannot run $3: $QUENLARK_WIN32_WHY" >&2
  exit 1
fi
quenlark_enter_namespace_for "$1" "${BASH_SOURCE[0]}" "$@"
quenlark_wine_env "$1" "$2"
shift 2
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
quenlark_wine_exec "$@"
