#!/usr/bin/env bash
# Builds libdeflate (a static library) for another target from Debian's
# source package into a cache folder outside the tree, once: the Windows
# programs and the page inflate with it as the native programs do. Later runs
# find the stamp and only print the install prefix.
#
# Usage: scripts/libdeflate.sh mingw|wasm
#   VALLIX_CACHE  cache root (default ~/.cache/vallix)
#   VALLIX_JOBS   parallel make jobs (default 2)
# The last line printed on stdout is the install prefix (pass it to CMake as
# -DVALLIX_LIBDEFLATE_PREFIX=...). Progress goes to stderr and to build.log.
set -euo pipefail

target=${1:-}
case $target in
  mingw)
    host=x86_64-w64-mingw32
    make_flags=(CC=$host-gcc-posix AR=$host-ar "CFLAGS=-O2")
    compiler_version=$($host-gcc-posix -dumpfullversion 2>/dev/null || echo none)
    # The Makefile sees mingw in the compiler's target and names the static
    # library libdeflatestatic.lib; it is an ordinary archive.
    library=libdeflatestatic.lib
    ;;
  wasm)
    make_flags=(CC=emcc AR=emar "CFLAGS=-O3")
    compiler_version=$(emcc -dumpversion 2>/dev/null || echo none)
    # The static library alone: the programs would need a runner.
    library=libdeflate.a
    ;;
  *)
    echo "usage: $0 mingw|wasm" >&2
    exit 2
    ;;
esac

cache_root=${VALLIX_CACHE:-$HOME/.cache/vallix}
root=$cache_root/libdeflate-$target
prefix=$root/prefix
jobs=${VALLIX_JOBS:-2}

log() { echo "libdeflate-$target: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

stamp_for() {
  printf '%s\n' "source=$1" "compiler=$compiler_version" "flags=${make_flags[*]}"
}

if [ -f "$prefix/.vallix-stamp" ]; then
  recorded=$(sed -n 's/^source=//p' "$prefix/.vallix-stamp")
  if [ "$(stamp_for "$recorded")" = "$(cat "$prefix/.vallix-stamp")" ] &&
     [ -f "$prefix/lib/libdeflate.a" ]; then
    log "cached build of $recorded in $prefix"
    echo "$prefix"
    exit 0
  fi
fi

# shellcheck source=debsrc.sh
. "$(dirname "$0")/debsrc.sh"
version=$(debsrc_version libdeflate)
debsrc_fetch libdeflate "$version" "$root/src"
srcdir=$(find "$root/src" -maxdepth 1 -mindepth 1 -type d -name 'libdeflate-*' | head -1)
[ -f "$srcdir/Makefile" ] || { log "no Makefile in the unpacked source"; exit 1; }

log "building $version into $prefix (log: $root/build.log)"
(
  cd "$srcdir"
  make -j"$jobs" "${make_flags[@]}" "$library"
) >"$root/build.log" 2>&1 || {
  log "build failed; last lines of $root/build.log:"
  tail -30 "$root/build.log" >&2
  exit 1
}
rm -rf "$prefix"
install -D -m 0644 "$srcdir/libdeflate.h" "$prefix/include/libdeflate.h"
install -D -m 0644 "$srcdir/$library" "$prefix/lib/libdeflate.a"
install -D -m 0644 "$srcdir/COPYING" "$prefix/share/doc/libdeflate/COPYING"
rm -rf "$root/src"
stamp_for "$version" >"$prefix/.vallix-stamp"
echo "$prefix"
