#!/usr/bin/env bash
# Builds quenlark's packages into dist/:
#   quenlark-VERSION-win32.zip, quenlark-VERSION-win64.zip   quenlark-VERSION-winNN/ with
#                                                            quenlark.exe, quenlark-dump.exe,
#                                                            README.md, LICENSE
#   quenlark-dump_VERSION_amd64.deb                          the Linux quenlark-dump, its
#                                                            manual page and README
#   package.sh          all three
#   package.sh deb      only the .deb (sets up only what it needs: no Windows toolchain)
#   package.sh zip      only the two archives
# The archives come from the presets' build trees (build/win32, build/win64), so
# after the test command they only pack; the .deb is built in build/deb with
# Debian's hardening flags (dpkg-buildflags), as Debian builds its packages.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case $what in
  all | zip) bash scripts/setup.sh ;;
  deb) bash scripts/setup.sh deb ;;
  *) echo "usage: scripts/package.sh [all|deb|zip]" >&2; exit 2 ;;
esac

dist=$PWD/dist
rm -rf "$dist"
mkdir -p "$dist"
pack() {
  local preset=$1
  shift
  echo "package: $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@" >/dev/null
  cpack --config "build/$preset/CPackConfig.cmake" -B "$dist" >/dev/null
}
pack_deb() {
  echo "package: deb (dpkg-buildflags)" >&2
  # bindnow is not among the defaults; lintian asks for it.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
  cmake --build build/deb --target quenlark-dump -j2 >/dev/null
  cpack --config build/deb/CPackConfig.cmake -B "$dist" >/dev/null
}
if [ "$what" != deb ]; then
  pack win32 quenlark quenlark-dump
  pack win64 quenlark quenlark-dump
fi
[ "$what" = zip ] || pack_deb
rm -rf "$dist/_CPack_Packages"
ls -1 "$dist"
