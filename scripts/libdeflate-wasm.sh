#!/usr/bin/env bash
# Builds libdeflate for WebAssembly (emscripten, a static library) from
# Debian's source package into a cache folder outside the tree, once: the
# page inflates with it as the native programs do. Later runs find the stamp
# and only print the install prefix.
#
# Usage: scripts/libdeflate-wasm.sh
#   VALLIX_CACHE  cache root (default ~/.cache/vallix)
#   VALLIX_JOBS   parallel make jobs (default 2)
# The last line printed on stdout is the install prefix (pass it to CMake as
# -DVALLIX_LIBDEFLATE_PREFIX=...). Progress goes to stderr and to build.log.
set -euo pipefail

cache_root=${VALLIX_CACHE:-$HOME/.cache/vallix}
root=$cache_root/libdeflate-wasm
prefix=$root/prefix
jobs=${VALLIX_JOBS:-2}
make_flags=(CC=emcc AR=emar "CFLAGS=-O3")

log() { echo "libdeflate-wasm: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

compiler_version=$(emcc -dumpversion 2>/dev/null || echo none)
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
# The static library alone: the programs would need a runner.
(
  cd "$srcdir"
  make -j"$jobs" "${make_flags[@]}" libdeflate.a
) >"$root/build.log" 2>&1 || {
  log "build failed; last lines of $root/build.log:"
  tail -30 "$root/build.log" >&2
  exit 1
}
rm -rf "$prefix"
install -D -m 0644 "$srcdir/libdeflate.h" "$prefix/include/libdeflate.h"
install -D -m 0644 "$srcdir/libdeflate.a" "$prefix/lib/libdeflate.a"
install -D -m 0644 "$srcdir/COPYING" "$prefix/share/doc/libdeflate/COPYING"
rm -rf "$root/src"
stamp_for "$version" >"$prefix/.vallix-stamp"
echo "$prefix"
