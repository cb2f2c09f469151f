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
# A server that outlives each program by 30 s: tests start programs one after
# another, and one that connects while the last one's server is going away fails
# with "recvmsg: Connection reset by peer". A server already running says so and
# stays as it is.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
