#!/usr/bin/env bash
# Sets up, builds, and lists a library with quenlark-dump: scripts/run.sh LIBFILE
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target quenlark-dump >/dev/null
exec build/native/cli/quenlark-dump "$@"
