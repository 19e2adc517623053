# Sourced by test.sh and package.sh: what both do to pick steps and build.

# listed WORD "LIST": true when WORD is one of LIST's space-separated words.
listed() { [[ " $2 " == *" $1 "* ]]; }

# Configures DIR (first time, or when the options change; the log goes to
# DIR.configure.log) and builds it with $jobs jobs:
#   build DIR [CONFIGURE-ARGS...] [-- BUILD-ARGS...]
build() {
  local dir=$1
  shift
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  cmake -S . -B "$dir" "${configure[@]}" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"
    return 1
  }
  cmake --build "$dir" -j"$jobs" "$@"
}

# Builds the browser page into DIR with emscripten; zlib and libdeflate for
# wasm come from the cache (built once from Debian's source). Extra
# arguments go to the configure step:  build_page DIR [CONFIGURE-ARGS...]
build_page() {
  local dir=$1
  shift
  local zlib_prefix libdeflate_prefix
  zlib_prefix=$(scripts/zlib-wasm.sh | tail -1)
  libdeflate_prefix=$(scripts/libdeflate.sh wasm | tail -1)
  mkdir -p "$dir"
  # emcc's link step runs node, which finds acorn only there.
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DVALLIX_BUILD_TESTS=OFF -DVALLIX_BUILD_GUI=OFF \
    -DZLIB_INCLUDE_DIR="$zlib_prefix/include" -DZLIB_LIBRARY="$zlib_prefix/lib/libz.a" \
    -DVALLIX_LIBDEFLATE_PREFIX="$libdeflate_prefix" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"
    return 1
  }
  NODE_PATH=/usr/share/nodejs cmake --build "$dir" -j"$jobs"
}

# One wineserver for WINEPREFIX from here until wine_session_stop (or the
# script's end): left to itself the server ends a few seconds after its last
# program, and a program starting just then loses its connection
# ("recvmsg: Connection reset by peer") or waits for the next server.
# The session's own services (services.exe, winedevice.exe, ...) start with
# its first program and live as long as the server: started here, on
# /dev/null, they hold no test's output open (ctest waits for its end).
wine_session_prefix=
wine_session_start() {
  wineserver -p
  wine_session_prefix=$WINEPREFIX
  env -u DISPLAY wine wineboot </dev/null >/dev/null 2>&1
}
wine_session_stop() {
  [ -n "$wine_session_prefix" ] || return 0
  WINEPREFIX=$wine_session_prefix wineserver -k 2>/dev/null || true
  wine_session_prefix=
}
