#!/usr/bin/env bash
# Builds quenlark's three packages into dist/:
#   quenlark-VERSION-win32.zip, quenlark-VERSION-win64.zip   quenlark.exe, quenlark-dump.exe,
#                                                            README.md, LICENSE
#   quenlark-dump_VERSION_amd64.deb                          the Linux quenlark-dump and its
#                                                            manual page
# Uses the presets' build trees (build/native, build/win32, build/win64), so after
# the test command it only packs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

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
pack win32 quenlark quenlark-dump
pack win64 quenlark quenlark-dump
pack native quenlark-dump quenlark-dump-man quenlark-dump-changelog
rm -rf "$dist/_CPack_Packages"
ls -1 "$dist"
