#!/usr/bin/env bash
# Seeds for the GNU reader's fuzz target: small archives made with ar from
# real libraries, each keeping the head, the tail and the first few imports of
# one DLL (so their symbol maps and ties are sound), and libraries written by
# dlltool and llvm-dlltool-14 from a .def text.
#   make_gnu_seeds.sh OUTDIR [ignored...]
set -euo pipefail
out=$1
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

n=0
for pair in "x86_64 /usr/x86_64-w64-mingw32/lib/libshlwapi.a" \
            "i686 /usr/i686-w64-mingw32/lib/libkernel32.a" \
            "x86_64 /usr/x86_64-w64-mingw32/lib/libkernel32.a" \
            "i686 /usr/i686-w64-mingw32/lib/libws2_32.a" \
            "x86_64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/libws2_32.a" \
            "i686 /usr/lib/i386-linux-gnu/wine/i386-windows/libkernel32.a"; do
  set -- $pair
  [ -f "$2" ] || continue
  n=$((n + 1))
  dir="$scratch/$n"
  mkdir -p "$dir"
  members=$("$1-w64-mingw32-ar" t "$2")
  # The head and tail members of dlltool (h.o, t.o) and winebuild (_head, _tail),
  # then the first imports in archive order.
  keep=$(grep -E '(h|t)\.o$|_(head|tail)' <<<"$members" | sed -n '1,4p' || true)
  keep="$keep"$'\n'$(grep -vE '(h|t)\.o$|_(head|tail)' <<<"$members" | sed -n '1,5p')
  (cd "$dir" && "$1-w64-mingw32-ar" x "$2" $keep && "$1-w64-mingw32-ar" rcsD "$out/real-$n.a" $keep)
done

cat >"$scratch/w.def" <<'DEF'
LIBRARY widgets.dll
EXPORTS
OpenWidget
CloseWidget@8
widget_count DATA
widget_limit CONSTANT
ByNumber @5 NONAME
DEF
x86_64-w64-mingw32-dlltool -d "$scratch/w.def" -l "$out/dlltool-x64.a"
i686-w64-mingw32-dlltool -k -d "$scratch/w.def" -l "$out/dlltool-x86.a"
if command -v llvm-dlltool-14 >/dev/null; then
  llvm-dlltool-14 -m i386 -d "$scratch/w.def" -l "$out/llvm14-x86.a"
fi
