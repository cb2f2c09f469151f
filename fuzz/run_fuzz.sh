#!/usr/bin/env bash
# A bounded fuzz run of the reader: builds the seeds, runs the fuzzer for a fixed
# time on the corpus kept in the work folder, prints the figures, and fails on
# any crash, leak, timeout or broken invariant (libFuzzer keeps the input).
#   run_fuzz.sh --fuzzer BIN --seeds SEEDS_BIN --real DIR --work DIR [--seconds N] [--jobs N]
#               [--max-len BYTES] [--dict FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=60
jobs=1
# Large enough for the cuts of real libraries among the seeds; longer inputs
# mostly repeat members and only slow every run.
max_len=16384
dict="$here/reader.dict"
while [ $# -gt 0 ]; do
  case "$1" in
    --fuzzer) fuzzer=$2 ;;
    --seeds) seeds_bin=$2 ;;
    --real) real=$2 ;;
    --work) work=$2 ;;
    --seconds) seconds=$2 ;;
    --jobs) jobs=$2 ;;
    --max-len) max_len=$2 ;;
    --dict) dict=$2 ;;
    *) echo "run_fuzz: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

mkdir -p "$work/corpus" "$work/artifacts"
fuzzer=$(realpath "$fuzzer")
work=$(realpath "$work")
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
"$seeds_bin" "$work/seeds" "$real"/*.lib
cp "$real"/*.lib "$work/seeds/"

log="$work/fuzz-last.log"
options=(-dict="$dict" -max_len="$max_len" -use_value_profile=1 -timeout=10
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/")
before=$(find "$work/artifacts" -type f | wc -l)
echo "$max_len" >"$work/max_len"
started=$SECONDS
status=0
if [ "$jobs" -gt 1 ]; then
  # Parallel workers share the corpus folder; each writes fuzz-N.log in the work
  # folder, gathered into the one log below.
  (cd "$work" && "$fuzzer" "${options[@]}" -max_total_time="$seconds" -jobs="$jobs" \
    -workers="$jobs" "$work/corpus" "$work/seeds") >"$log" 2>&1 || status=$?
  cat "$work"/fuzz-[0-9]*.log >>"$log"
  rm -f "$work"/fuzz-[0-9]*.log
else
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" "$work/corpus" "$work/seeds" >"$log" 2>&1 ||
    status=$?
fi
after=$(find "$work/artifacts" -type f | wc -l)
elapsed=$((SECONDS - started))

runs=$({ grep -E '^stat::number_of_executed_units' "$log" || true; } | awk '{s += $2} END {print s + 0}')
rate=$({ grep -E '^stat::average_exec_per_sec' "$log" || true; } | awk '{s += $2} END {print s + 0}')
rss=$({ grep -E '^stat::peak_rss_mb' "$log" || true; } | awk '{if ($2 > m) m = $2} END {print m + 0}')
inputs=$(find "$work/corpus" -type f | wc -l)
echo "fuzz: $runs executions in ${elapsed} s ($rate per second, $jobs worker(s)), peak RSS $rss MB," \
  "corpus $inputs inputs, $((after - before)) new crash(es)"
echo "$(date -u +%FT%TZ) runs=$runs per_second=$rate seconds=$elapsed jobs=$jobs corpus=$inputs" \
  "crashes=$((after - before)) status=$status" >>"$work/fuzz-history.log"

if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
  grep -E -A30 'ERROR|reader_fuzzer:|SUMMARY' "$log" | head -80 >&2 || true
  echo "fuzz: FAILED (status $status); inputs in $work/artifacts" >&2
  exit 1
fi
