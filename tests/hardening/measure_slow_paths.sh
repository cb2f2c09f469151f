#!/usr/bin/env bash
# Prints how long quenlark-dump takes, and its peak memory, on libraries shaped
# to make a careless walk slow: many members pointing into one 4 MiB name
# (ascending, descending, shuffled), 2M offsets scattered over a 24 MiB file,
# 1M widest lines; then on the hostile counts. Lines go to /dev/null while timed.
# Figures only, nothing asserted.
#   measure_slow_paths.sh [BUILD_DIR]   (default build/native; needs quenlark-dump
#                                        and tests/hardening/quenlark-hostile built)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/native}
dump=$build/cli/quenlark-dump
hostile=$build/tests/hardening/quenlark-hostile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$hostile" slow "$work"
mkdir -p "$work/counts"
"$hostile" counts "$work/counts"

# Best of three runs with the lines thrown away, then one run to count them.
measure() {
  local file=$1 best= cpu= peak
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$dump" "$file" >/dev/null 2>"$work/err" || true
    read -r elapsed peak user system < <(tail -n 1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN {exit !($elapsed < $best)}"; then
      best=$elapsed
      cpu=$(awk "BEGIN {printf \"%.2f\", $user + $system}")
    fi
  done
  printf '%-34s %9s MB %9s %10s s %8s s %9s KB  %s\n' "$(basename "$file")" \
    "$(awk "BEGIN {printf \"%.1f\", $(stat -c %s "$file") / 1048576}")" \
    "$("$dump" "$file" 2>/dev/null | wc -l)" "$best" "$cpu" "$peak" "$(tail -n 1 "$work/err")"
}

printf '%-34s %12s %9s %12s %10s %12s  %s\n' input size lines "best of 3" "its CPU" "peak RSS" \
  "result"
while IFS=$'\t' read -r name _; do measure "$work/$name"; done <"$work/manifest.tsv"
while IFS=$'\t' read -r name _; do measure "$work/counts/$name"; done <"$work/counts/manifest.tsv"
