#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the
# private prefix PREFIX, made on first use. The program's exit status is ours.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installers: the programs here need neither.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Tests start in parallel; one of them makes the prefix, the others wait.
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine-run: making the Wine prefix $prefix (once; about 15 s)" >&2
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      # Debian's Wine does not find the fonts of the fonts-wine package by itself:
      # without them the caption buttons (Marlett) show letters.
      for font in /usr/share/wine/fonts/*; do
        [ -e "$font" ] && ln -sf "$font" "$prefix/drive_c/windows/Fonts/"
      done
    fi
  ) 9>"$prefix.lock"
fi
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
exec wine "$@"
