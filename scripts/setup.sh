#!/usr/bin/env bash
# Installs, only where missing, every Debian package that building, testing and
# running quenlark need. Works as root or through sudo; says what it does.
set -euo pipefail

packages=(
  # the build
  cmake make g++ googletest clang-format
  # the Windows program: 32-bit mingw-w64 with posix threads, and windres
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  # running it: Wine (32-bit) on a virtual or real X display
  wine wine32:i386 fonts-wine xvfb xauth x11-utils xdotool imagemagick
  # test fixtures and an independent decoder to compare against
  llvm-19
  # fuzzing and memory checks
  clang-19 libclang-rt-19-dev valgrind
  # test and benchmark scripts
  python3 hyperfine time procps
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: '$*' needs root; run this as root or install sudo" >&2
    exit 1
  fi
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for 32-bit Wine)"
  as_root dpkg --add-architecture i386

fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
