# shellcheck shell=bash
# Sourced by every script that runs a Windows program: the one place that says
# which Windows builds this host can execute, and how Wine runs each.
#
# The 32-bit build runs one of three ways (quenlark_win32_way):
#   native    the kernel executes 32-bit x86 programs;
#   emulated  it does not, and qemu-i386 8.1 or later runs them: registered for
#             i386 programs in binfmt_misc, but only inside a private user and
#             mount namespace around the runs, so nothing system-wide changes;
#   static    neither: the 32-bit programs are built and checked, not run.
# QUENLARK_WIN32=native|emulated|static forces a way, so each can be tried on any
# host (QUENLARK_NO_WIN32=1 is QUENLARK_WIN32=static).
#
#   quenlark_win32_way            sets QUENLARK_WIN32_WAY and QUENLARK_WIN32_WHY
#                                 (false when a forced way cannot be taken)
#   quenlark_win32_runs           true when 32-bit programs run (native or emulated);
#                                 otherwise QUENLARK_WIN32_WHY says why not
#   quenlark_time_factor ARCH     how many times a native host's time ARCH's runs
#                                 may take (QUENLARK_TIME_FACTOR overrides it)
#   quenlark_private_binfmt ARCH COMMAND...
#                                 runs COMMAND inside the private namespace if
#                                 ARCH's programs need one and this is not yet in it
#   quenlark_enter_namespace_for ARCH SCRIPT [ARGS...]
#                                 the same for the calling script, re-run in it
#   quenlark_wine_env ARCH PREFIX Wine's variables for ARCH (win32 or win64) in the
#                                 private prefix PREFIX; QUENLARK_WINE is its loader
#   quenlark_wine_prefix          makes that prefix on first use
#   wine, wineboot, winepath      the loader of the chosen ARCH, not Debian's
#                                 /usr/bin/wine, which always picks the 32-bit one
#   quenlark_wine_exec PROGRAM [ARGS...]
#                                 replaces the calling shell with that loader
#
# Run as a command: `wine.sh time-factor ARCH` prints quenlark_time_factor ARCH
# (CMake scales the tests' time limits by it); `wine.sh way` prints the way and
# why.

QUENLARK_WINE_SH=$(realpath "${BASH_SOURCE[0]}")

# Every wait and time limit of a test under the emulator is this many times a
# native host's. Measured on a 2-core host: Wine's list box takes 63 s for the
# 100,000 lines that take it 6 s natively, a program starts in 0.8 to 3 s
# against 0.1 to 0.3 s; the 32-bit tests as a whole take 4 to 20 times as long.
QUENLARK_EMULATED_TIME_FACTOR=10

# qemu before 8.1 ignores MAP_FIXED_NOREPLACE; with no wine-preloader in Debian,
# the 32-bit Wine loader then keeps trying smaller pieces of address space to
# reserve, and never starts.
quenlark_qemu_minimum=8.1

# i386 ELF executables and shared objects, as qemu's own binfmt entry matches them.
quenlark_i386_magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
quenlark_i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# Names the enabled system-wide binfmt_misc entries for i386 programs, one line
# each ("NAME (INTERPRETER)"); an entry there takes precedence over the kernel's
# own loader, so 32-bit programs would run through it.
quenlark_system_i386_entries() {
  local dir=/proc/sys/fs/binfmt_misc entry
  [ -r "$dir/status" ] && [ "$(cat "$dir/status")" = enabled ] || return 0
  for entry in "$dir"/*; do
    case ${entry##*/} in register | status) continue ;; esac
    [ -r "$entry" ] || continue
    awk -v name="${entry##*/}" '
      $1 == "enabled" {on = 1} $1 == "interpreter" {interp = $2} $1 == "offset" {offset = $2}
      $1 == "magic" {magic = $2}
      END {
        # ELF, 32-bit, little-endian at offset 0, machine 3 (i386) at byte 18
        if (on && offset == 0 && substr(magic, 1, 10) == "7f454c4601" && substr(magic, 37, 4) == "0300")
          print name " (" interp ")"
      }' "$entry"
  done
}

# The version of a qemu-user binary (10.0.2), or nothing.
quenlark_qemu_version() {
  "$1" --version 2>/dev/null | sed -n '1s/.* version \([0-9][0-9.]*[0-9]\).*/\1/p'
}

quenlark_version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

# Sets QUENLARK_QEMU to a qemu-i386 of version 8.1 or later, static builds
# first (they need no libraries of their own); otherwise false, with
# QUENLARK_QEMU_WHY saying what was found.
quenlark_find_qemu() {
  local candidate version found=
  QUENLARK_QEMU=
  for candidate in qemu-i386-static qemu-i386; do
    candidate=$(command -v "$candidate" 2>/dev/null) || continue
    version=$(quenlark_qemu_version "$candidate")
    if [ -n "$version" ] && quenlark_version_at_least "$version" "$quenlark_qemu_minimum"; then
      QUENLARK_QEMU=$candidate
      QUENLARK_QEMU_VERSION=$version
      return 0
    fi
    found+="${found:+, }$candidate ${version:-of unknown version}"
  done
  if [ -n "$found" ]; then
    QUENLARK_QEMU_WHY="no qemu-i386 $quenlark_qemu_minimum or later (found $found; older ones never start 32-bit Wine)"
  else
    QUENLARK_QEMU_WHY="no qemu-i386 $quenlark_qemu_minimum or later is installed (scripts/setup.sh installs it)"
  fi
  return 1
}

# Runs ARGS in a new user and mount namespace with binfmt_misc of its own:
# empty, or with qemu-i386 registered for i386 programs when QEMU is given. The
# F flag opens the interpreter now, so it is found whatever the program's view
# of the file system. Used by the probes and by quenlark_private_binfmt.
quenlark_in_namespace() {
  local qemu=$1
  shift
  unshare --user --map-root-user --mount --fork --kill-child=TERM \
    bash "$QUENLARK_WINE_SH" enter "$qemu" "$@"
}

# The 32-bit Wine loader's answer to --version ($1: "" to run it as the host
# does, "private" in an empty private namespace, or a qemu to emulate it with).
quenlark_probe_loader() {
  local answer status=0
  case $1 in
    "") answer=$(/usr/lib/wine/wine --version 2>&1 </dev/null) || status=$? ;;
    private) answer=$(quenlark_in_namespace "" /usr/lib/wine/wine --version 2>&1 </dev/null) || status=$? ;;
    *) answer=$(quenlark_in_namespace "$1" /usr/lib/wine/wine --version 2>&1 </dev/null) || status=$? ;;
  esac
  # The first line says why it failed: bash follows a failed exec with "Success".
  QUENLARK_PROBE_ANSWER=$(head -n 1 <<<"$answer")
  QUENLARK_PROBE_ANSWER=${QUENLARK_PROBE_ANSWER##*: }
  return "$status"
}

# Whether the kernel itself executes 32-bit x86 programs. A system-wide
# binfmt_misc entry would answer for it (an old qemu answers --version and then
# hangs on every real program), so with one the loader is asked in a private
# namespace where the entry is not. Sets QUENLARK_NATIVE_WHY when not, and
# QUENLARK_HIDE_SYSTEM_I386 to the entries a run must hide.
quenlark_probe_native() {
  QUENLARK_HIDE_SYSTEM_I386=$(quenlark_system_i386_entries | paste -sd ';' | sed 's/;/; /g')
  if [ ! -e /usr/lib/wine/wine ]; then
    QUENLARK_NATIVE_WHY="the 32-bit Wine loader /usr/lib/wine/wine is not installed (wine32:i386)"
    return 1
  fi
  if [ -z "$QUENLARK_HIDE_SYSTEM_I386" ]; then
    quenlark_probe_loader "" && return 0
  elif quenlark_probe_loader private; then
    return 0
  fi
  QUENLARK_NATIVE_WHY="the host does not execute 32-bit x86 programs (the 32-bit Wine loader: $QUENLARK_PROBE_ANSWER)"
  return 1
}

quenlark_probe_emulated() {
  if ! quenlark_find_qemu; then
    QUENLARK_EMULATED_WHY=$QUENLARK_QEMU_WHY
    return 1
  fi
  if ! quenlark_probe_loader "$QUENLARK_QEMU"; then
    QUENLARK_EMULATED_WHY="qemu-i386 $QUENLARK_QEMU_VERSION could not be registered in a private user and mount namespace, or did not start the 32-bit Wine loader there ($QUENLARK_PROBE_ANSWER)"
    return 1
  fi
}

quenlark_win32_way() {
  local forced=${QUENLARK_WIN32:-} by
  by="QUENLARK_WIN32=$forced"
  if [ -z "$forced" ] && [ -n "${QUENLARK_NO_WIN32:-}" ] && [ "$QUENLARK_NO_WIN32" != 0 ]; then
    forced=static
    by="QUENLARK_NO_WIN32=$QUENLARK_NO_WIN32"
  fi
  # Decided once for a whole run of scripts: they hand the answer down.
  if [ -n "${QUENLARK_WIN32_WAY:-}" ] && [ "${QUENLARK_WIN32_DECIDED_FOR:-}" = "$forced" ]; then
    [ -z "${QUENLARK_WIN32_FAILED:-}" ]
    return
  fi
  QUENLARK_WIN32_FAILED=
  QUENLARK_QEMU=
  case $forced in
    static)
      QUENLARK_WIN32_WAY=static
      QUENLARK_WIN32_WHY="$by is set"
      quenlark_probe_native >/dev/null || true
      ;;
    native)
      QUENLARK_WIN32_WAY=native
      if quenlark_probe_native; then
        QUENLARK_WIN32_WHY="$by is set"
      else
        QUENLARK_WIN32_FAILED="$by is set, but $QUENLARK_NATIVE_WHY"
      fi
      ;;
    emulated)
      QUENLARK_WIN32_WAY=emulated
      quenlark_probe_native >/dev/null || true
      if quenlark_probe_emulated; then
        QUENLARK_WIN32_WHY="$by is set"
      else
        QUENLARK_WIN32_FAILED="$by is set, but $QUENLARK_EMULATED_WHY"
      fi
      ;;
    "")
      if quenlark_probe_native; then
        QUENLARK_WIN32_WAY=native
        QUENLARK_WIN32_WHY="the host executes 32-bit x86 programs"
      elif quenlark_probe_emulated; then
        QUENLARK_WIN32_WAY=emulated
        QUENLARK_WIN32_WHY=$QUENLARK_NATIVE_WHY
      else
        QUENLARK_WIN32_WAY=static
        QUENLARK_WIN32_WHY="$QUENLARK_NATIVE_WHY, and $QUENLARK_EMULATED_WHY"
      fi
      ;;
    *)
      QUENLARK_WIN32_WAY=static
      QUENLARK_WIN32_FAILED="QUENLARK_WIN32=$forced is no way to run 32-bit programs (native, emulated or static)"
      ;;
  esac
  [ -z "$QUENLARK_WIN32_FAILED" ] || QUENLARK_WIN32_WHY=$QUENLARK_WIN32_FAILED
  export QUENLARK_WIN32_WAY QUENLARK_WIN32_WHY QUENLARK_WIN32_FAILED QUENLARK_QEMU \
    QUENLARK_QEMU_VERSION QUENLARK_HIDE_SYSTEM_I386
  export QUENLARK_WIN32_DECIDED_FOR=$forced
  [ -z "$QUENLARK_WIN32_FAILED" ]
}

quenlark_win32_runs() {
  quenlark_win32_way && [ "$QUENLARK_WIN32_WAY" != static ]
}

# How the 32-bit build runs, in words, for the closing lines and the scripts.
quenlark_win32_how() {
  quenlark_win32_way || true
  case $QUENLARK_WIN32_WAY in
    native)
      echo "natively${QUENLARK_HIDE_SYSTEM_I386:+, in a private namespace that hides the system-wide binfmt_misc entry $QUENLARK_HIDE_SYSTEM_I386}"
      ;;
    emulated)
      echo "under emulation: qemu-i386 $QUENLARK_QEMU_VERSION ($QUENLARK_QEMU), registered for i386 programs in a private user and mount namespace${QUENLARK_HIDE_SYSTEM_I386:+ that also hides the system-wide binfmt_misc entry $QUENLARK_HIDE_SYSTEM_I386}"
      ;;
    *) echo "not at all" ;;
  esac
}

quenlark_time_factor() {
  if [ -n "${QUENLARK_TIME_FACTOR:-}" ]; then
    echo "$QUENLARK_TIME_FACTOR"
  elif [ "$1" = win32 ] && quenlark_win32_way && [ "$QUENLARK_WIN32_WAY" = emulated ]; then
    echo "$QUENLARK_EMULATED_TIME_FACTOR"
  else
    echo 1
  fi
}

# The qemu to register for ARCH's runs ("" for none) when they need a private
# namespace; false when they need none: 32-bit programs under emulation, and
# every Wine run on a host with a system-wide i386 entry (64-bit Wine starts
# 32-bit programs too when it makes a prefix).
quenlark_namespace_qemu() {
  quenlark_win32_way || true
  if [ "$1" = win32 ] && [ "$QUENLARK_WIN32_WAY" = emulated ]; then
    echo "$QUENLARK_QEMU"
  elif [ -n "$QUENLARK_HIDE_SYSTEM_I386" ]; then
    echo ""
  else
    return 1
  fi
}

quenlark_in_private_namespace() {
  [ -n "${QUENLARK_PRIVATE_NS:-}" ] && [ "$QUENLARK_PRIVATE_NS" = "$(readlink /proc/self/ns/user)" ]
}

# Runs ARGS (a command) where ARCH's programs run: inside the private namespace
# when they need one and this is not already inside it, else as it is. A whole
# run of programs goes in at once, so that Wine's server and every program of
# the run see the same registration.
quenlark_private_binfmt() {
  local arch=$1 qemu
  shift
  if quenlark_in_private_namespace || ! qemu=$(quenlark_namespace_qemu "$arch"); then
    "$@"
  else
    quenlark_in_namespace "$qemu" "$@"
  fi
}

# Re-runs the calling script (SCRIPT ARGS...) inside the private namespace if
# ARCH's programs need one and this is not inside it yet; returns otherwise.
quenlark_enter_namespace_for() {
  local arch=$1 qemu
  shift
  quenlark_in_private_namespace && return 0
  qemu=$(quenlark_namespace_qemu "$arch") || return 0
  exec unshare --user --map-root-user --mount --fork --kill-child=TERM \
    bash "$QUENLARK_WINE_SH" enter "$qemu" bash "$(realpath "$1")" "${@:2}"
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
  # Debian's Wine comes without the preloader that keeps Windows' address ranges
  # free. Its loader sits at 0x7d000000 and the kernel starts the heap anywhere up
  # to 1 GiB above it, so about one start in 2,000 finds the heap over the shared
  # user data page at 0x7ffe0000 and ends at once with status 1, silently under
  # WINEDEBUG=-all. Without address randomization (a personality flag that the
  # programs Wine starts inherit) the heap starts right after the loader. Where a
  # sandbox refuses the flag, Wine starts as it is.
  QUENLARK_WINE_RUN=("$QUENLARK_WINE")
  if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    QUENLARK_WINE_RUN=(setarch "$(uname -m)" --addr-no-randomize "$QUENLARK_WINE")
  fi
}

wine() { "${QUENLARK_WINE_RUN[@]}" "$@"; }
wineboot() { "${QUENLARK_WINE_RUN[@]}" wineboot.exe "$@"; }
winepath() { "${QUENLARK_WINE_RUN[@]}" winepath.exe "$@"; }
quenlark_wine_exec() { exec "${QUENLARK_WINE_RUN[@]}" "$@"; }

# Makes $WINEPREFIX if it is not whole. Programs may start in parallel: one makes
# the prefix, the others wait for it. The mark is written last, when the server
# has saved the registry and the fonts are in: a prefix cut short has none.
quenlark_wine_prefix() {
  local made=$WINEPREFIX/.quenlark-prefix-made
  [ -f "$made" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$made" ] && exit 0
    local about="about 15 s"
    [ "$WINEARCH" != win32 ] || [ "$QUENLARK_WIN32_WAY" != emulated ] || about="about 20 s under emulation"
    echo "wine: making the $WINEARCH prefix $WINEPREFIX (once; $about)" >&2
    # A second try: under emulation the first wineboot has been seen to end
    # before the prefix was whole (once in a few runs).
    local attempt
    for attempt in 1 2; do
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      [ -d "$WINEPREFIX/drive_c/windows/Fonts" ] && break
      rm -rf "$WINEPREFIX"
      if [ "$attempt" = 1 ]; then
        echo "wine: the $WINEARCH prefix was not made whole; trying once more" >&2
      else
        echo "wine: could not make the prefix $WINEPREFIX with $QUENLARK_WINE" >&2
        exit 1
      fi
    done
    # Debian's Wine does not find the fonts of the fonts-wine package by itself:
    # without them the caption buttons (Marlett) show letters.
    for font in /usr/share/wine/fonts/*; do
      [ -e "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    touch "$made"
  ) 9>"$WINEPREFIX.lock"
}

# The Windows build to start on this host: the 32-bit product where the host runs
# it (with "emulate" as $2, also under emulation), else the 64-bit build. Sets
# QUENLARK_ARCH and says which on standard error.
quenlark_pick_build() {
  if quenlark_win32_way && [ "$QUENLARK_WIN32_WAY" = native ]; then
    QUENLARK_ARCH=win32
    echo "${1:-wine}: starting the 32-bit build (win32)" >&2
  elif [ "$QUENLARK_WIN32_WAY" = emulated ] && [ "${2:-}" = emulate ]; then
    QUENLARK_ARCH=win32
    echo "${1:-wine}: starting the 32-bit build (win32) $(quenlark_win32_how), as $QUENLARK_WIN32_WHY; its window takes 15 to 20 s to appear" >&2
  else
    QUENLARK_ARCH=win64
    local why=$QUENLARK_WIN32_WHY
    [ "$QUENLARK_WIN32_WAY" != emulated ] || why="$why (this runs no emulated program)"
    echo "${1:-wine}: starting the 64-bit build (win64): $why" >&2
  fi
}

# As a command: `wine.sh time-factor ARCH`, `wine.sh way`, and `wine.sh enter
# QEMU COMMAND...`, which quenlark_in_namespace runs inside the new namespace.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1:-} in
    time-factor)
      quenlark_time_factor "$2"
      ;;
    way)
      quenlark_win32_way || true
      echo "$QUENLARK_WIN32_WAY: $(quenlark_win32_how) ($QUENLARK_WIN32_WHY)"
      ;;
    enter)
      set -e
      qemu=$2
      shift 2
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
      if [ -n "$qemu" ]; then
        printf '%s' ":quenlark-i386:M::$quenlark_i386_magic:$quenlark_i386_mask:$qemu:F" \
          >/proc/sys/fs/binfmt_misc/register
      fi
      QUENLARK_PRIVATE_NS=$(readlink /proc/self/ns/user)
      export QUENLARK_PRIVATE_NS
      exec "$@"
      ;;
    *)
      echo "usage: wine.sh time-factor ARCH | way | enter QEMU COMMAND..." >&2
      exit 2
      ;;
  esac
fi
