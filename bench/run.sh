#!/usr/bin/env bash
# Runs quenlark's benchmarks by hand (they are no part of the tests):
#   bash bench/run.sh          # all three
#   bash bench/run.sh cli      # quenlark-dump against llvm-nm-19 and llvm-readobj-19
#   bash bench/run.sh sdk      # quenlark-dump -r on a tree of 1,000 libraries against llvm-nm-19
#   bash bench/run.sh gui      # quenlark.exe's load under Wine against the list box alone
#   bash bench/run.sh list     # quenlark.exe's copy and find of 60,000 lines under Wine
#   bash bench/run.sh diff     # quenlark-dump --diff against listing both versions
#   bash bench/run.sh gnu      # quenlark-dump on Debian's GNU-format libraries against llvm-nm-19
#   bash bench/run.sh against  # quenlark-dump --against Wine's DLLs against listing the libraries
#   bash bench/run.sh demangle # quenlark-dump --demangle against the plain listing
#   bash bench/run.sh pe       # the import reader on Wine's x86-64 PE files against llvm-readobj-19
#   bash bench/run.sh programs # quenlark-dump listing Wine's x86-64 PE files against llvm-readobj-19
#   bash bench/run.sh exports  # quenlark-dump --exports on Wine's x86-64 DLLs against llvm-readobj-19
#   bash bench/run.sh load     # quenlark-dump --against Wine's folder on its programs against listing them
# Builds what it times in its own build folders (build/bench-native, build/bench-win32
# or, where this host cannot run 32-bit programs, build/bench-win64),
# writes the libraries to build/bench/libs and build/bench/sdk-tree, and prints the tables that
# bench/README.md shows; a copy of each report goes to build/bench/.
# Options after cli or gui go to that benchmark's script (e.g. cli --runs 50).
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/wine.sh

mode=${1:-all}
[ $# -gt 0 ] && shift
case $mode in
  cli | sdk | gui | list | diff | gnu | against | demangle | pe | programs | exports | load | all) ;;
  *)
    echo "usage: bench/run.sh [cli|sdk|gui|list|diff|gnu|against|demangle|pe|programs|exports|load|all] [benchmark options]" >&2
    exit 2
    ;;
esac
if [ "$mode" = all ] && [ $# -gt 0 ]; then
  echo "bench/run.sh: options go with one mode: cli, sdk, gui, list, diff, against, demangle, pe, programs, exports or load" >&2
  exit 2
fi

bash scripts/setup.sh >&2

out=build/bench
libs=$out/libs
mkdir -p "$out"
if [ ! -f "$libs/.complete" ] || [ bench/gen_libs.py -nt "$libs/.complete" ]; then
  echo "bench: writing the libraries to $libs" >&2
  python3 bench/gen_libs.py "$libs" >&2
  touch "$libs/.complete"
fi

tree=$out/sdk-tree
if [ "$mode" = sdk ] || [ "$mode" = diff ] || [ "$mode" = demangle ] || [ "$mode" = all ]; then
  if [ ! -f "$tree.complete" ] || [ bench/gen_sdk_tree.py -nt "$tree.complete" ]; then
    echo "bench: writing the SDK tree to $tree" >&2
    python3 bench/gen_sdk_tree.py "$tree" >&2
    touch "$tree.complete"
  fi
fi
if [ "$mode" = diff ] || [ "$mode" = all ]; then
  if [ ! -f "$tree-next.complete" ] || [ bench/gen_sdk_tree.py -nt "$tree-next.complete" ] ||
    [ bench/gen_libs.py -nt "$tree-next.complete" ]; then
    echo "bench: writing the SDK tree's next version to $tree-next" >&2
    python3 bench/gen_sdk_tree.py --next "$tree-next" >&2
    touch "$tree-next.complete"
  fi
fi

# quenlark-dump is timed by the CLI benchmarks and gives the GUI benchmark its lines.
echo "bench: building quenlark-dump (native preset, RelWithDebInfo)" >&2
cmake --preset native -B build/bench-native >/dev/null
cmake --build build/bench-native -j2 --target quenlark-dump bench_json_cost bench_read_floor \
  bench_pe_imports >/dev/null
dump=build/bench-native/cli/quenlark-dump

if [ "$mode" = cli ] || [ "$mode" = all ]; then
  python3 bench/cli_bench.py --dump "$dump" --libs "$libs" "$@" | tee "$out/cli-results.md"
fi

if [ "$mode" = sdk ] || [ "$mode" = all ]; then
  python3 bench/sdk_bench.py --dump "$dump" --tree "$tree" \
    --json-cost build/bench-native/bench/bench_json_cost \
    --read-floor build/bench-native/bench/bench_read_floor "$@" | tee "$out/sdk-results.md"
fi

if [ "$mode" = diff ] || [ "$mode" = all ]; then
  python3 bench/diff_bench.py --dump "$dump" --libs "$libs" --tree "$tree" \
    --next-tree "$tree-next" "$@" | tee "$out/diff-results.md"
fi

if [ "$mode" = demangle ] || [ "$mode" = all ]; then
  python3 bench/demangle_bench.py --dump "$dump" --libs "$libs" --tree "$tree" "$@" |
    tee "$out/demangle-results.md"
fi

if [ "$mode" = gnu ] || [ "$mode" = all ]; then
  python3 bench/gnu_bench.py --dump "$dump" "$@" | tee "$out/gnu-results.md"
fi

if [ "$mode" = against ] || [ "$mode" = all ]; then
  python3 bench/against_bench.py --dump "$dump" "$@" | tee "$out/against-results.md"
fi

if [ "$mode" = pe ] || [ "$mode" = all ]; then
  python3 bench/pe_imports_bench.py --lister build/bench-native/bench/bench_pe_imports "$@" |
    tee "$out/pe-imports-results.md"
fi

if [ "$mode" = programs ] || [ "$mode" = all ]; then
  python3 bench/programs_bench.py --dump "$dump" "$@" | tee "$out/programs-results.md"
fi

if [ "$mode" = exports ] || [ "$mode" = all ]; then
  python3 bench/exports_bench.py --dump "$dump" "$@" | tee "$out/exports-results.md"
fi

if [ "$mode" = load ] || [ "$mode" = all ]; then
  python3 bench/load_bench.py --dump "$dump" --lister build/bench-native/bench/bench_pe_imports "$@" |
    tee "$out/load-results.md"
fi

if [ "$mode" = gui ] || [ "$mode" = all ]; then
  quenlark_pick_build bench
  echo "bench: building quenlark.exe and the GUI benchmark ($QUENLARK_ARCH preset)" >&2
  cmake --preset "$QUENLARK_ARCH" -B "build/bench-$QUENLARK_ARCH" >/dev/null
  cmake --build "build/bench-$QUENLARK_ARCH" -j2 --target quenlark bench_listbox_cost bench_gui_load >/dev/null
  python3 bench/gui_bench.py --build "build/bench-$QUENLARK_ARCH" --arch "$QUENLARK_ARCH" \
    --libs "$libs" --dump "$dump" \
    --workdir "$out/gui" "$@" | tee "$out/gui-results.md"
fi

if [ "$mode" = list ] || [ "$mode" = all ]; then
  quenlark_pick_build bench
  echo "bench: building quenlark.exe and the copy and find benchmark ($QUENLARK_ARCH preset)" >&2
  cmake --preset "$QUENLARK_ARCH" -B "build/bench-$QUENLARK_ARCH" >/dev/null
  cmake --build "build/bench-$QUENLARK_ARCH" -j2 --target quenlark bench_gui_list >/dev/null
  python3 bench/gui_list_bench.py --build "build/bench-$QUENLARK_ARCH" --arch "$QUENLARK_ARCH" \
    --libs "$libs" --dump "$dump" \
    --workdir "$out/gui" "$@" | tee "$out/list-results.md"
fi
