#!/usr/bin/env bash
# Replays a corpus through the reader built for Linux (64-bit) and for Windows,
# x86-64 and, where this host runs 32-bit programs, 32-bit x86 (both under Wine),
# and compares every line and outcome byte for byte.
#   compare_builds.sh CORPUS_DIR [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/wine.sh
corpus=$(realpath "$1")
work=$(realpath -m "${2:-build/compare-builds}")
mkdir -p "$work"
reader=(reader/*.cpp)

g++ -std=c++17 -O2 -Wall -Wextra -Ireader fuzz/replay.cpp "${reader[@]}" -o "$work/replay-linux"
find "$corpus" -type f | sort >"$work/list-linux"
"$work/replay-linux" "$work/list-linux" >"$work/out-linux"
files=$(wc -l <"$work/list-linux")
lines=$(grep -vc '^\(==\|->\) ' "$work/out-linux" || true)

builds=(win64:x86_64-w64-mingw32)
if quenlark_win32_runs; then
  builds+=(win32:i686-w64-mingw32)
else
  echo "compare_builds: the 32-bit Windows build is not compared: $QUENLARK_WIN32_WHY"
fi
sed 's|^|Z:|; s|/|\\|g' "$work/list-linux" >"$work/list-windows"
status=0
for build in "${builds[@]}"; do
  arch=${build%%:*}
  "${build#*:}-g++-posix" -std=c++17 -O2 -Wall -Wextra -static -Ireader fuzz/replay.cpp \
    "${reader[@]}" -o "$work/replay-$arch.exe"
  bash cmake/wine-run.sh "$arch" "$work/wineprefix-$arch" "$work/replay-$arch.exe" \
    "Z:${work//\//\\}\\list-windows" >"$work/out-$arch"
  if cmp -s "$work/out-linux" "$work/out-$arch"; then
    echo "compare_builds: linux and $arch: $files inputs, $lines lines: identical"
  else
    echo "compare_builds: linux and $arch differ on $files inputs; first differences:" >&2
    diff "$work/out-linux" "$work/out-$arch" | head -20 >&2
    status=1
  fi
done
exit "$status"
