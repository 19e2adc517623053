#!/usr/bin/env bash
# Builds wxMSW 3.2 for x86_64-w64-mingw32 (static, monolithic) from Debian's
# source package into a cache folder outside the tree, once. Later runs find
# the stamp and only print the install prefix.
#
# Usage: scripts/wxmsw.sh [--print-prefix]
#   VALLIX_CACHE  cache root (default ~/.cache/vallix)
#   VALLIX_JOBS   parallel make jobs (default 2)
# The last line printed on stdout is the install prefix (pass it to CMake as
# -DVALLIX_WXMSW_PREFIX=...). Progress goes to stderr and to build.log.
set -euo pipefail

cache_root=${VALLIX_CACHE:-$HOME/.cache/vallix}
root=$cache_root/wxmsw-3.2
prefix=$root/prefix
jobs=${VALLIX_JOBS:-2}
host=x86_64-w64-mingw32

# Everything that is not used by the two programs is left out; what they use
# (file/dir/text/message dialogs, toggle buttons, drop-files events, the GUI
# log target) is part of the core library and stays in.
configure_flags=(
  --host=$host --disable-shared --enable-monolithic --with-msw --enable-unicode
  --with-zlib=sys
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-regex
  --without-liblzma --without-opengl --disable-svg
  --disable-html --disable-htmlhelp --disable-aui --disable-stc --disable-webview
  --disable-xrc --disable-richtext --disable-ribbon --disable-propgrid
  --disable-mediactrl --disable-webrequest --disable-sound
  --disable-tests --disable-precomp-headers
)
compilers=(CC=$host-gcc-posix CXX=$host-g++-posix)

log() { echo "wxmsw: $*" >&2; }

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

# The stamp names the source version, the flags and the compiler, so a change
# of any of them rebuilds.
compiler_version=$($host-g++-posix -dumpfullversion 2>/dev/null || echo none)
stamp_for() {
  printf '%s\n' "source=$1" "compiler=$compiler_version" "flags=${configure_flags[*]} ${compilers[*]}"
}

# Which source version: the one recorded by an earlier build, if it matches
# the stamp, avoids asking apt at all.
if [ -f "$prefix/.vallix-stamp" ]; then
  recorded=$(sed -n 's/^source=//p' "$prefix/.vallix-stamp")
  if [ "$(stamp_for "$recorded")" = "$(cat "$prefix/.vallix-stamp")" ] && [ -x "$prefix/bin/wx-config" ]; then
    log "cached build of $recorded in $prefix"
    echo "$prefix"
    exit 0
  fi
fi

if [ "$(id -u)" -ne 0 ]; then
  log "needs root once to add a deb-src entry and fetch the source package"
  exit 1
fi

"$(dirname "$0")/deb-src.sh" wxwidgets3.2

version=$(apt-cache showsrc wxwidgets3.2 | sed -n 's/^Version: //p' | sort -V | tail -1)
[ -n "$version" ] || { log "apt knows no source for wxwidgets3.2"; exit 1; }
stamp=$(stamp_for "$version")
upstream=${version#*:}
upstream=${upstream%%-*}
upstream=${upstream%+dfsg*}

srcdir=$root/src/wxwidgets3.2-$upstream
if [ ! -x "$srcdir/configure" ] || [ "$(cat "$root/src/.version" 2>/dev/null)" != "$version" ]; then
  log "fetching source $version"
  rm -rf "$root/src"
  mkdir -p "$root/src"
  # apt drops to the _apt user for downloads; it must be able to write here.
  chmod 0777 "$root/src"
  (cd "$root/src" && apt-get source -qq "wxwidgets3.2=$version" >&2)
  chmod 0755 "$root/src"
  srcdir=$(find "$root/src" -maxdepth 1 -mindepth 1 -type d -name 'wxwidgets3.2-*' | head -1)
  [ -x "$srcdir/configure" ] || { log "no configure in the unpacked source"; exit 1; }
  echo "$version" >"$root/src/.version"
fi

log "building $version into $prefix (log: $root/build.log)"
start=$(date +%s)
builddir=$root/build
stage=$root/stage
rm -rf "$builddir" "$stage"
mkdir -p "$builddir"
(
  cd "$builddir"
  "$srcdir/configure" --prefix="$prefix" "${configure_flags[@]}" "${compilers[@]}"
  make -j"$jobs"
  make install DESTDIR="$stage"
) >"$root/build.log" 2>&1 || {
  log "build failed; last lines of $root/build.log:"
  tail -30 "$root/build.log" >&2
  exit 1
}
# wx-config carries the configure-time prefix; the staged tree moves into it.
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
rm -rf "$stage"
echo "$stamp" >"$prefix/.vallix-stamp"
rm -rf "$builddir"
log "built in $(($(date +%s) - start)) s"
echo "$prefix"
