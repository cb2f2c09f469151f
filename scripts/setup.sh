#!/usr/bin/env bash
# Installs, only where missing, every Debian package that building, testing and
# running quenlark need. Works as root or through sudo; says what it does.
#   setup.sh        everything
#   setup.sh deb    only what building and checking the Linux .deb needs
# The Windows builds' demangler is LLVM's, built from the sources of Debian's
# llvm-toolchain-19 source package (Debian has no mingw build of it): only its
# demangler's files are unpacked, into $QUENLARK_LLVM_DEMANGLE_DIR.
# Where the host cannot execute 32-bit x86 programs, also qemu-user 8.1 or later
# to run them under emulation (cmake/wine.sh); on Debian 12 from the
# bookworm-backports suite, added beside the machine's Debian source if missing.
set -euo pipefail
source "$(dirname "$0")/../cmake/wine.sh"

packages=(
  # the build
  cmake make g++ googletest clang-format
  # the JSON benchmark's reference writer, and the snapshot reader's parsers
  nlohmann-json3-dev rapidjson-dev
  # the Windows programs: 32- and 64-bit mingw-w64 with posix threads, and windres
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # running them: Wine (32-bit where the host runs it, 64-bit everywhere) on a
  # virtual or real X display, in the locales whose code pages the tests use
  wine wine32:i386 wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick locales
  # test fixtures and an independent decoder to compare against
  llvm-19
  # programs and DLLs linked by LLVM 19: the import reader's and the whole loads' fixtures
  lld-19
  # quenlark-dump --demangle: LLVM's Demangle library (libLLVMDemangle.a, headers)
  llvm-19-dev
  # GNU-format import libraries: Wine's (mingw-w64's come with it above), LLVM
  # 14's llvm-dlltool and lld-link for short members in GNU archives
  libwine-dev libwine-dev:i386 llvm-14 lld-14
  # fuzzing and memory checks
  clang-19 libclang-rt-19-dev valgrind
  # test and benchmark scripts
  python3 hyperfine time procps jq xz-utils
  # quenlark-dump's JSON checked against its schemas (docs/schema/)
  python3-jsonschema
  # the end-to-end tests' X client: files dropped on Wine's windows, the clipboard pasted under X
  python3-xlib
  # packages: manual page, Debian package checks, zip archives
  lintian man-db dpkg-dev fakeroot zip unzip
)

# Wine takes its ANSI code page from the Unix locale: the tests run it in these.
locales=(en_US.UTF-8 ja_JP.UTF-8)
deb_packages=(cmake make g++ googletest nlohmann-json3-dev rapidjson-dev llvm-19-dev lintian man-db dpkg-dev fakeroot)
deb_only=false
if [ "${1:-}" = deb ]; then
  deb_only=true
  packages=("${deb_packages[@]}")
  locales=()
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: '$*' needs root; run this as root or install sudo" >&2
    exit 1
  fi
}

# A package installed for both architectures answers once for each.
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && ! grep -qv '^ii ' <<<"$status"
}

if ! $deb_only && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for 32-bit Wine)" >&2
  as_root dpkg --add-architecture i386

fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed" >&2
else
  echo "setup: installing ${missing[*]}" >&2
  as_root apt-get update -q >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  echo "setup: done" >&2
fi

have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
for l in ${locales[@]+"${locales[@]}"}; do
  wanted=$(tr 'A-Z' 'a-z' <<<"$l" | sed 's/utf-8/utf8/')
  if ! grep -qx "$wanted" <<<"$have_locales"; then
    echo "setup: generating the locale $l" >&2
    as_root sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >&2
  fi
done

# The emulator for the 32-bit programs, where the host needs one. Only the
# programs (qemu-user), not their system-wide registration (qemu-user-binfmt,
# which it recommends): cmake/wine.sh registers qemu-i386 in a private namespace.
emulator_wanted() {
  case ${QUENLARK_WIN32:-} in
    static | native) return 1 ;;
    emulated) return 0 ;;
  esac
  if [ -n "${QUENLARK_NO_WIN32:-}" ] && [ "$QUENLARK_NO_WIN32" != 0 ]; then return 1; fi
  ! quenlark_probe_native
}

# A Debian suite holding qemu-user of version 8.1 or later, by apt's candidate.
candidate_at_least() {
  local version
  version=$(apt-cache policy "$@" qemu-user 2>/dev/null | sed -n 's/^ *Candidate: *//p' | head -n 1)
  version=${version#*:}
  [ -n "$version" ] && [ "$version" != "(none)" ] &&
    quenlark_version_at_least "${version%%[+~-]*}" "$quenlark_qemu_minimum"
}

# The machine's own Debian source for SUITE, as "URI KEYRING" (deb822 or one-line).
debian_source() {
  local suite=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (suites ~ ("(^| )" suite "( |$)") && uri != "" && !done) {print uri, (key == "" ? "-" : key); done = 1}
        suites = ""; uri = ""; key = ""
      }
      /^[ \t]*$/ {flush(); next}
      tolower($1) == "suites:" {$1 = ""; suites = $0 " "}
      tolower($1) == "uris:" {uri = $2}
      tolower($1) == "signed-by:" {key = $2}
      END {flush()}' "$file"
  done | head -n 1 | grep . && return 0
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v suite="$suite" '
      $1 != "deb" {next}
      {key = "-"; i = 2}
      $2 ~ /^\[/ {
        for (; i <= NF; i++) {
          if ($i ~ /^\[?signed-by=/) {key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key)}
          if ($i ~ /\]$/) break
        }
        i++
      }
      $(i + 1) == suite {print $i, key; exit}'
}

has_suite() {
  grep -rqsE "^[^#]*(Suites:.*[[:space:]]|deb[[:space:]].*[[:space:]])$1([[:space:]]|$)" \
    /etc/apt/sources.list /etc/apt/sources.list.d/
}

if ! $deb_only && emulator_wanted && ! quenlark_find_qemu; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  release=()
  if ! candidate_at_least && [ "$codename" = bookworm ]; then
    backports=bookworm-backports
    if ! has_suite "$backports"; then
      uri= key=
      read -r uri key < <(debian_source bookworm || true) || true
      [ -n "$uri" ] || uri=http://deb.debian.org/debian
      [ -n "$key" ] && [ "$key" != - ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
      echo "setup: adding the Debian suite $backports ($uri) for qemu-user $quenlark_qemu_minimum or later, in /etc/apt/sources.list.d/debian-backports.sources" >&2
      printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$uri" "$backports" "$key" | as_root tee /etc/apt/sources.list.d/debian-backports.sources >/dev/null
    fi
    as_root apt-get update -q >&2
    release=(-t "$backports")
  fi
  if ! candidate_at_least "${release[@]}"; then
    echo "setup: no qemu-user $quenlark_qemu_minimum or later in this machine's apt sources: the 32-bit programs will be checked without running them" >&2
  else
    echo "setup: installing qemu-user${release[*]:+ from ${release[1]}}: qemu-i386 runs the 32-bit programs, as ${QUENLARK_NATIVE_WHY:-QUENLARK_WIN32=emulated is set}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${release[@]}" qemu-user >&2
  fi
fi

# LLVM's demangler for the Windows builds (quenlark-dump --demangle), from the
# source package of the llvm-19 installed above, so that every build demangles
# as llvm-19's tools do. Only the demangler's files are unpacked; apt's own
# state is left alone (the source index goes to a scratch folder).
fetch_llvm_demangle() {
  local dir=$1 version work uri key codename
  version=$(dpkg-query -W -f='${source:Version}' llvm-19)
  if [ "$(cat "$dir/VERSION" 2>/dev/null)" = "$version" ]; then return 0; fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  read -r uri key < <(debian_source "$codename" || true) || true
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  [ -n "$key" ] && [ "$key" != - ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "setup: unpacking LLVM's demangler from Debian's llvm-toolchain-19 $version source package ($uri) into $dir" >&2
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user
  local apt=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
  mkdir -p "$work/sources" "$work/lists/partial" "$work/cache/archives/partial"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$codename" "$codename" "$key" >"$work/sources/debian-src.sources"
  apt-get "${apt[@]}" update >&2
  (cd "$work" && apt-get "${apt[@]}" source --download-only "llvm-toolchain-19=$version") >&2
  tar -xJf "$work"/llvm-toolchain-19_*.orig.tar.xz -C "$work" --strip-components=1 \
    --wildcards '*/llvm/lib/Demangle/*' '*/llvm/include/llvm/Demangle/*' '*/llvm/LICENSE.TXT'
  tar -xJf "$work"/llvm-toolchain-19_*.debian.tar.xz -C "$work" debian/patches
  # The package's own changes would have to be applied too: none touch the
  # demangler today; should one, say so rather than build something else.
  local patch
  for patch in $(grep -v '^#' "$work/debian/patches/series" 2>/dev/null || true); do
    if grep -qE '^\+\+\+ [^ ]*llvm/(lib|include/llvm)/Demangle/' "$work/debian/patches/$patch"; then
      echo "setup: Debian's patch $patch changes LLVM's demangler; scripts/setup.sh does not apply patches" >&2
      rm -rf "$work"
      exit 1
    fi
  done
  as_root rm -rf "$dir"
  as_root mkdir -p "$dir/lib" "$dir/include/llvm"
  as_root cp -r "$work/llvm/lib/Demangle" "$dir/lib/"
  as_root cp -r "$work/llvm/include/llvm/Demangle" "$dir/include/llvm/"
  as_root cp "$work/llvm/LICENSE.TXT" "$dir/"
  echo "$version" | as_root tee "$dir/VERSION" >/dev/null
  rm -rf "$work"
}

if ! $deb_only; then
  fetch_llvm_demangle "${QUENLARK_LLVM_DEMANGLE_DIR:-/usr/local/src/quenlark-llvm-demangle}"
fi
