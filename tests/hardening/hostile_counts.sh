#!/usr/bin/env bash
# quenlark-dump on libraries whose counts, offsets and Size claim gigabytes, on
# members that point into one long name, and on GNU-format libraries with huge
# heads: each must give its exact outcome, with little memory (address space
# capped, and where the row says, its peak resident memory) and at once (a
# generous time cap that only a runaway would hit, such as scanning the long
# name again for every member). Prints the time and peak memory of every row.
#   hostile_counts.sh QUENLARK_DUMP QUENLARK_HOSTILE WORKDIR
set -euo pipefail
dump=$1
hostile=$2
work=$3
memory_kb=$((64 * 1024))
seconds=10

rm -rf "$work"
mkdir -p "$work"
"$hostile" counts "$work"

failed=0
printf '%-36s %8s %10s  %s\n' input seconds "peak KB" result
# Tabs are white space to read, which would merge an empty message with its
# neighbours: split at a separator that is not.
while IFS= read -r row; do
  IFS=$'\x1f' read -r name status message lines peak_limit <<<"${row//$'\t'/$'\x1f'}"
  status_got=0
  (
    ulimit -v "$memory_kb"
    exec timeout "$seconds" /usr/bin/time -f '%e %M' -o "$work/$name.time" \
      "$dump" "$work/$name" >"$work/$name.out" 2>"$work/$name.err"
  ) || status_got=$?
  # GNU time puts "Command exited with non-zero status" first, the figures last.
  read -r elapsed peak < <(tail -n 1 "$work/$name.time" 2>/dev/null) || { elapsed=-; peak=-; }
  message_got=$(tail -n 1 "$work/$name.err")
  lines_got=$(wc -l <"$work/$name.out")
  verdict=ok
  if [ "$status_got" -ne "$status" ] || [ "$message_got" != "$message" ] ||
    [ "$lines_got" -ne "$lines" ]; then
    verdict="FAILED: status $status_got, \"$message_got\", $lines_got lines (expected $status, \"$message\", $lines)"
    failed=$((failed + 1))
  elif [ -n "$peak_limit" ] && { [ "$peak" = - ] || [ "$peak" -gt "$peak_limit" ]; }; then
    verdict="FAILED: a peak of $peak KB (at most $peak_limit KB)"
    failed=$((failed + 1))
  fi
  printf '%-36s %8s %10s  %s\n' "$name" "$elapsed" "$peak" "$verdict"
done <"$work/manifest.tsv"

if [ "$failed" -ne 0 ]; then
  echo "hostile_counts: $failed input(s) failed (limits: ${memory_kb} KB address space, ${seconds} s)" >&2
  exit 1
fi
