#!/usr/bin/env bash
# Installs, only where missing, every Debian package that building, testing and
# running quenlark need. Works as root or through sudo; says what it does.
#   setup.sh        everything
#   setup.sh deb    only what building and checking the Linux .deb needs
set -euo pipefail

packages=(
  # the build
  cmake make g++ googletest clang-format
  # quenlark-dump's option parsing and JSON
  libcli11-dev nlohmann-json3-dev
  # the Windows programs: 32- and 64-bit mingw-w64 with posix threads, and windres
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # running them: Wine (32-bit where the host runs it, 64-bit everywhere) on a
  # virtual or real X display, in the locales whose code pages the tests use
  wine wine32:i386 wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick locales
  # test fixtures and an independent decoder to compare against
  llvm-19
  # fuzzing and memory checks
  clang-19 libclang-rt-19-dev valgrind
  # test and benchmark scripts
  python3 hyperfine time procps jq
  # packages: manual page, Debian package checks, zip archives
  lintian man-db dpkg-dev fakeroot zip unzip
)

# Wine takes its ANSI code page from the Unix locale: the tests run it in these.
locales=(en_US.UTF-8 ja_JP.UTF-8)
deb_packages=(cmake make g++ googletest libcli11-dev nlohmann-json3-dev lintian man-db dpkg-dev fakeroot)
deb_only=false
if [ "${1:-}" = deb ]; then
  deb_only=true
  packages=("${deb_packages[@]}")
  locales=()
fi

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

if ! $deb_only && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for 32-bit Wine)" >&2
  as_root dpkg --add-architecture i386

fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed" >&2
else
  echo "setup: installing ${missing[*]}" >&2
  as_root apt-get update -q >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  echo "setup: done" >&2
fi

have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
for l in ${locales[@]+"${locales[@]}"}; do
  wanted=$(tr 'A-Z' 'a-z' <<<"$l" | sed 's/utf-8/utf8/')
  if ! grep -qx "$wanted" <<<"$have_locales"; then
    echo "setup: generating the locale $l" >&2
    as_root sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >&2
  fi
done
