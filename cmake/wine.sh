# Sourced by every script that runs a Windows program: the one place that says
# which Windows builds this host can execute, and how Wine runs each.
#
#   quenlark_win32_runs           true when the host executes 32-bit x86 programs;
#                                 otherwise QUENLARK_WIN32_WHY says why not
#   quenlark_wine_env ARCH PREFIX Wine's variables for ARCH (win32 or win64) in the
#                                 private prefix PREFIX; QUENLARK_WINE is its loader
#   quenlark_wine_prefix          makes that prefix on first use
#   wine, wineboot, winepath      the loader of the chosen ARCH, not Debian's
#                                 /usr/bin/wine, which always picks the 32-bit one
#
# QUENLARK_NO_WIN32=1 forces the answer "cannot", so the 64-bit fallback can be
# exercised on any host.

quenlark_win32_runs() {
  if [ -n "${QUENLARK_NO_WIN32:-}" ] && [ "$QUENLARK_NO_WIN32" != 0 ]; then
    QUENLARK_WIN32_WHY="QUENLARK_NO_WIN32=$QUENLARK_NO_WIN32 is set"
    return 1
  fi
  # Ask the 32-bit loader itself: some kernels refuse 32-bit x86 programs whatever
  # the machine's architecture says.
  local answer
  if answer=$(/usr/lib/wine/wine --version 2>&1 </dev/null); then
    return 0
  fi
  QUENLARK_WIN32_WHY="the 32-bit Wine loader does not start (/usr/lib/wine/wine: ${answer##*: })"
  return 1
}

quenlark_wine_env() {
  case $1 in
    win32) QUENLARK_WINE=/usr/lib/wine/wine ;;
    win64) QUENLARK_WINE=/usr/lib/wine/wine64 ;;
    *)
      echo "wine.sh: no such Windows build: $1" >&2
      return 1
      ;;
  esac
  export WINEARCH=$1 WINELOADER=$QUENLARK_WINE WINEDEBUG=-all
  WINEPREFIX=$(realpath -m "$2")
  export WINEPREFIX
  # No Mono or Gecko installers: the programs here need neither.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

wine() { "$QUENLARK_WINE" "$@"; }
wineboot() { "$QUENLARK_WINE" wineboot.exe "$@"; }
winepath() { "$QUENLARK_WINE" winepath.exe "$@"; }

# Makes $WINEPREFIX if it is not there. Programs may start in parallel: one makes
# the prefix, the others wait for it.
quenlark_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    echo "wine: making the $WINEARCH prefix $WINEPREFIX (once; about 15 s)" >&2
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
    if [ ! -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
      echo "wine: could not make the prefix $WINEPREFIX with $QUENLARK_WINE" >&2
      rm -rf "$WINEPREFIX"
      exit 1
    fi
    # Debian's Wine does not find the fonts of the fonts-wine package by itself:
    # without them the caption buttons (Marlett) show letters.
    for font in /usr/share/wine/fonts/*; do
      [ -e "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
  ) 9>"$WINEPREFIX.lock"
}

# The Windows build to start on this host: the 32-bit product where the host runs
# it, else the 64-bit build. Sets QUENLARK_ARCH and says which on standard error.
quenlark_pick_build() {
  if quenlark_win32_runs; then
    QUENLARK_ARCH=win32
    echo "${1:-wine}: starting the 32-bit build (win32)" >&2
  else
    QUENLARK_ARCH=win64
    echo "${1:-wine}: starting the 64-bit build (win64): $QUENLARK_WIN32_WHY" >&2
  fi
}
