#!/usr/bin/env bash
# Runs every test of quenlark on a Debian 12 machine, set-up included:
#   native build, the same tests under AddressSanitizer + UBSan, the 32-bit and
#   the 64-bit Windows builds with their tests under Wine (end-to-end tests of
#   quenlark.exe included), a bounded fuzz run of the reader (about 60 s), and the
#   packages built (scripts/package.sh) and checked as a user meets them.
# The 32-bit programs run natively where the host executes 32-bit x86 programs,
# else under emulation (qemu-i386 in a private namespace), else not at all: then
# they are built and checked without running. cmake/wine.sh decides
# (QUENLARK_WIN32=native|emulated|static forces a way), and the closing lines
# say which way was taken and why.
# Usage: scripts/test.sh [STAGE...]   stages: native asan win32 win64 fuzz package
#                                     (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/wine.sh

bash scripts/setup.sh
# Decided once, here; every script below is handed the answer.
quenlark_win32_way || true

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(native asan win32 win64 fuzz package)

passed=0
failed=0
notes=()
times=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for stage in "${stages[@]}"; do
  workflow=$stage
  # Wine's runs go inside the private namespace where this host needs one
  # (cmake/wine.sh): the whole stage at once, so that one Wine server serves it.
  wrap=()
  if [ "$stage" = win32 ]; then
    if [ -n "$QUENLARK_WIN32_FAILED" ]; then
      echo "=== win32 failed: $QUENLARK_WIN32_FAILED"
      notes+=("win32: not run: $QUENLARK_WIN32_FAILED.")
      failed=$((failed + 1))
      times+=("win32 0 s")
      continue
    fi
    case $QUENLARK_WIN32_WAY in
      static)
        workflow=win32-static
        notes+=("win32: the 32-bit programs were built and checked without running them (resources, PE32 GUI and console programs for i386, system DLLs only), but their tests were not run: $QUENLARK_WIN32_WHY. The same tests ran on the 64-bit build (win64).")
        ;;
      emulated)
        notes+=("win32: the 32-bit programs' tests ran $(quenlark_win32_how), as $QUENLARK_WIN32_WHY. Every test ran, none was skipped; their waits and time limits were $(quenlark_time_factor win32) times a native host's (QUENLARK_TIME_FACTOR).")
        ;;
      native)
        notes+=("win32: the 32-bit programs' tests ran $(quenlark_win32_how) ($QUENLARK_WIN32_WHY).")
        ;;
    esac
  fi
  if [ "$stage" = win32 ] || [ "$stage" = win64 ]; then
    wrap=(quenlark_private_binfmt "$stage")
  fi
  echo "=== $stage${workflow#"$stage"}"
  started=$SECONDS
  status=0
  if [ "$stage" = package ]; then
    { bash scripts/package.sh && bash tests/package/check_packages.sh dist tests/corpus; } 2>&1 |
      tee "$log" || status=$?
  else
    "${wrap[@]}" cmake --workflow --preset "$workflow" 2>&1 | tee "$log" || status=$?
  fi
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  checks=$(grep -E '^[a-z]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif [ -n "$checks" ]; then
    summary=$checks
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$checks")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$checks")))
  fi
  if [ "$status" -ne 0 ]; then
    echo "=== $stage failed"
    [ -n "$summary" ] || failed=$((failed + 1))
  fi
  times+=("$stage $((SECONDS - started)) s")
done

echo
summary_of_times=$(printf '%s, ' "${times[@]}")
echo "time: ${summary_of_times%, }; $SECONDS s in all"
for note in "${notes[@]}"; do
  echo "$note"
done
echo "quenlark: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
