#!/usr/bin/env bash
# Replays a corpus through the reader built for Linux (64-bit) and for 32-bit
# Windows (run under Wine) and compares every line and outcome byte for byte.
#   compare_builds.sh CORPUS_DIR [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$(realpath "$1")
work=$(realpath -m "${2:-build/compare-builds}")
mkdir -p "$work"
reader=(reader/byte_stream.cpp reader/import_line.cpp reader/import_lib_reader.cpp)

g++ -std=c++17 -O2 -Wall -Wextra -Ireader fuzz/replay.cpp "${reader[@]}" -o "$work/replay-linux"
i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -static -Ireader fuzz/replay.cpp \
  "${reader[@]}" -o "$work/replay-win32.exe"

find "$corpus" -type f | sort >"$work/list-linux"
sed 's|^|Z:|; s|/|\\|g' "$work/list-linux" >"$work/list-win32"

"$work/replay-linux" "$work/list-linux" >"$work/out-linux"
bash cmake/wine-run.sh "$work/wineprefix" "$work/replay-win32.exe" "Z:${work//\//\\}\\list-win32" \
  >"$work/out-win32"

files=$(wc -l <"$work/list-linux")
if cmp -s "$work/out-linux" "$work/out-win32"; then
  echo "compare_builds: $files inputs, $(grep -vc '^\(==\|->\) ' "$work/out-linux") lines: identical"
else
  echo "compare_builds: the builds differ on $files inputs; first differences:" >&2
  diff "$work/out-linux" "$work/out-win32" | head -20 >&2
  exit 1
fi
