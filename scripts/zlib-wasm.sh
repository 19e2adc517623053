#!/usr/bin/env bash
# Builds zlib for WebAssembly (emscripten) from Debian's source package into a
# cache folder outside the tree, once: emscripten's own ports need the
# network. Later runs find the stamp and only print the install prefix.
#
# Usage: scripts/zlib-wasm.sh
#   VALLIX_CACHE  cache root (default ~/.cache/vallix)
# The last line printed on stdout is the install prefix (pass it to CMake as
# -DZLIB_ROOT=...). Progress goes to stderr and to build.log.
set -euo pipefail

cache_root=${VALLIX_CACHE:-$HOME/.cache/vallix}
root=$cache_root/zlib-wasm
prefix=$root/prefix
log() { echo "zlib-wasm: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

compiler_version=$(emcc -dumpversion 2>/dev/null || echo none)
stamp_for() { printf '%s\n' "source=$1" "compiler=$compiler_version"; }

if [ -f "$prefix/.vallix-stamp" ] && [ -f "$prefix/lib/libz.a" ]; then
  recorded=$(sed -n 's/^source=//p' "$prefix/.vallix-stamp")
  if [ "$(stamp_for "$recorded")" = "$(cat "$prefix/.vallix-stamp")" ]; then
    log "cached build of $recorded in $prefix"
    echo "$prefix"
    exit 0
  fi
fi

# shellcheck source=debsrc.sh
. "$(dirname "$0")/debsrc.sh"
debsrc_version zlib >/dev/null
mapfile -t versions < <(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -Vru)
[ ${#versions[@]} -gt 0 ] || { log "apt knows no source for zlib"; exit 1; }

# The newest source a mirror serves (a security update's may be missing).
version=
for candidate in "${versions[@]}"; do
  log "fetching source $candidate"
  rm -rf "$root/src"
  mkdir -p "$root/src"
  # apt drops to the _apt user for downloads; it must be able to write here.
  chmod 0777 "$root/src"
  if (cd "$root/src" && apt-get source -qq "zlib=$candidate" >&2); then
    version=$candidate
    break
  fi
done
chmod 0755 "$root/src"
[ -n "$version" ] || { log "no zlib source could be fetched"; exit 1; }
srcdir=$(find "$root/src" -maxdepth 1 -mindepth 1 -type d -name 'zlib-*' | head -1)
[ -f "$srcdir/zlib.h" ] || { log "no zlib.h in the unpacked source"; exit 1; }

log "building $version into $prefix (log: $root/build.log)"
# The library alone, static: the example programs would need a runner.
(
  cd "$srcdir"
  CHOST=wasm32 CFLAGS="-O3" emconfigure ./configure --static --prefix="$prefix"
  emmake make -j2 libz.a
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  cp libz.a "$prefix/lib/"
  cp zlib.h zconf.h "$prefix/include/"
) >"$root/build.log" 2>&1 || {
  log "build failed; last lines of $root/build.log:"
  tail -30 "$root/build.log" >&2
  exit 1
}
stamp_for "$version" >"$prefix/.vallix-stamp"
rm -rf "$root/src"
echo "$prefix"
