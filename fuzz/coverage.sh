#!/usr/bin/env bash
# Replays the fuzz corpus through the coverage build and checks that every
# failure return of the walk ran at least once. Opening failures are left out:
# the fuzzer always hands the reader a file (the hardening tests cover them).
#   coverage.sh --fuzzer COV_BIN --work DIR --profdata BIN --cov BIN --source import_lib_reader.cpp
set -euo pipefail
while [ $# -gt 0 ]; do
  case "$1" in
    --fuzzer) fuzzer=$2 ;;
    --work) work=$2 ;;
    --profdata) profdata=$2 ;;
    --cov) cov=$2 ;;
    --source) source=$2 ;;
    *) echo "coverage: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

rm -rf "$work/coverage"
mkdir -p "$work/coverage"
LLVM_PROFILE_FILE="$work/coverage/replay-%p.profraw" \
  "$fuzzer" -runs=0 -max_len="$(cat "$work/max_len")" "$work/corpus" "$work/seeds" >"$work/coverage/replay.log" 2>&1
"$profdata" merge -sparse "$work/coverage"/*.profraw -o "$work/coverage/replay.profdata"
"$cov" show "$fuzzer" -instr-profile="$work/coverage/replay.profdata" "$source" \
  >"$work/coverage/import_lib_reader.txt"

"$cov" export -format=text "$fuzzer" -instr-profile="$work/coverage/replay.profdata" "$source" \
  >"$work/coverage/import_lib_reader.json"
"$cov" report "$fuzzer" -instr-profile="$work/coverage/replay.profdata" "$(dirname "$source")"/*.cpp
echo "coverage: failure returns of the walk, and how many replayed executions took each"
python3 "$(dirname "$0")/failure_coverage.py" "$work/coverage/import_lib_reader.json" "$source"
