#!/usr/bin/env bash
# Runs every test of quenlark on a Debian 12 machine, set-up included:
#   native build, the same tests under AddressSanitizer + UBSan, and the 32-bit
#   Windows build with its tests under Wine (end-to-end tests of quenlark.exe included),
#   and a bounded fuzz run of the reader (clang-19, libFuzzer, about 60 s).
# Usage: scripts/test.sh [STAGE...]   stages: native asan win32 fuzz (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(native asan win32 fuzz)

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for stage in "${stages[@]}"; do
  echo "=== $stage"
  status=0
  cmake --workflow --preset "$stage" 2>&1 | tee "$log" || status=$?
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  if [ "$status" -ne 0 ]; then
    echo "=== $stage failed"
    [ -n "$summary" ] || failed=$((failed + 1))
  fi
done

echo
echo "quenlark: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
