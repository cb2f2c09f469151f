#!/usr/bin/env bash
# Checks the packages in DIST as a user meets them: the Windows archives' files and
# programs, the .deb unpacked into a scratch root and run there on a real library,
# its manual page as man renders it, and lintian's verdict on it.
#   check_packages.sh DIST CORPUS
# Ends with "package: N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1")
corpus=$(realpath "$2")
version=$(sed -nE 's/^project\(quenlark VERSION ([0-9.]+).*/\1/p' "$here/../../CMakeLists.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then
    echo "package: ok    $name"
    passed=$((passed + 1))
  else
    echo "package: FAIL  $name"
    sed 's/^/    /' "$scratch/out" | head -40
    failed=$((failed + 1))
  fi
}

zip_files() {  # the archive holds exactly these files, in a folder named after it
  local top
  top=$(basename "$1" .zip)
  diff <(unzip -Z1 "$1" | grep -v '/$' | sort) \
    <(printf "$top/%s\n" LICENSE README.md quenlark-dump.exe quenlark.exe)
}
zip_readme() {  # a user's README: what the programs do and how to use them
  unzip -p "$1" "$(basename "$1" .zip)/README.md" >"$scratch/readme" &&
    grep -q 'quenlark-dump' "$scratch/readme" && grep -q 'Open Lib' "$scratch/readme" &&
    ! grep -q 'cmake\|scripts/' "$scratch/readme"
}
zip_programs() {  # the programs in it are the build's machine and kind, static
  local top
  top=$scratch/zip/$(basename "$1" .zip)
  rm -rf "$scratch/zip" && mkdir "$scratch/zip" && unzip -q "$1" -d "$scratch/zip" &&
    python3 "$here/../e2e/check_resources.py" --machine "$2" \
      "$top/quenlark.exe" "$top/quenlark-dump.exe"
}
for build in win32:x86 win64:AMD64; do
  zip=$dist/quenlark-$version-${build%%:*}.zip
  check "$(basename "$zip"): file list" zip_files "$zip"
  check "$(basename "$zip"): programs" zip_programs "$zip" "${build#*:}"
  check "$(basename "$zip"): a user's README" zip_readme "$zip"
done

deb=$dist/quenlark-dump_${version}_amd64.deb
root=$scratch/root
deb_files() {
  diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort) - <<'LIST'
./usr/bin/quenlark-dump
./usr/share/doc/quenlark-dump/README.md.gz
./usr/share/doc/quenlark-dump/changelog.gz
./usr/share/doc/quenlark-dump/copyright
./usr/share/man/man1/quenlark-dump.1.gz
LIST
}
deb_runs() {  # unpacked, the program lists a vendor library as its README shows
  dpkg -x "$deb" "$root" &&
    diff <("$root/usr/bin/quenlark-dump" "$corpus/_socket.lib") - <<'LINES'
[code] [ordinal] [0] .debug$S ()
[code] [ordinal] [0] .debug$S ()
[code] [ordinal] [0] .debug$S ()
[code] [noprefix] [0] _init_socket (_socket.pyd)
[code] [noprefix] [1] _init_sockobject (_socket.pyd)
LINES
}
deb_version() {
  "$root/usr/bin/quenlark-dump" --version | grep -F "$version"
}
man_page() {  # man renders it, with the program's name, synopsis and options
  local page
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/quenlark-dump.1.gz" 2>&1 | col -b) &&
    grep -q '^NAME' <<<"$page" && grep -q 'quenlark-dump - list what Windows import libraries declare' <<<"$page" &&
    grep -q -- '--json' <<<"$page" && grep -q -- '--version' <<<"$page" &&
    for section in SYNOPSIS DESCRIPTION OPTIONS OUTPUT 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
      grep -q "^$section" <<<"$page" || { echo "no $section"; return 1; }
    done &&
    ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quenlark-dump.1.gz" \
      2>&1 >/dev/null | grep .
}
check "$(basename "$deb"): file list" deb_files
check "$(basename "$deb"): runs from a scratch root" deb_runs
check "$(basename "$deb"): --version" deb_version
check "$(basename "$deb"): manual page" man_page
check "$(basename "$deb"): lintian --pedantic finds nothing (hardening included)" \
  lintian --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
