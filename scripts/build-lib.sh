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
#   wine_session_start                  boots with no display: the desktop
#                                       (explorer.exe) it starts ends at
#                                       once, and the first program with
#                                       windows starts one on its own display
#   wine_session_start --hold-desktop   boots on $DISPLAY, and one program
#                                       holds that desktop for the session:
#                                       left alone it ends a second after its
#                                       last user, taking the windows of a
#                                       program that starts just then (and a
#                                       desktop on another display lost a
#                                       program's windows when a dialog closed)
wine_session_prefix=
wine_session_hold=
wine_session_dir=
wine_session_start() {
  wineserver -p
  wine_session_prefix=$WINEPREFIX
  if [ "${1:-}" != --hold-desktop ]; then
    env -u DISPLAY wine wineboot </dev/null >/dev/null 2>&1
    return
  fi
  wine_session_dir=$(mktemp -d "${TMPDIR:-/tmp}/vallix-wine-session.XXXXXX")
  mkfifo "$wine_session_dir/hold"
  sleep infinity >"$wine_session_dir/hold" 2>/dev/null </dev/null &
  wine_session_hold=$!
  # cmd waits for a key on a pipe that never speaks.
  wine cmd /c pause <"$wine_session_dir/hold" >/dev/null 2>&1 &
  wine wineboot </dev/null >/dev/null 2>&1
}
wine_session_stop() {
  if [ -n "$wine_session_prefix" ]; then
    WINEPREFIX=$wine_session_prefix wineserver -k 2>/dev/null || true
    wine_session_prefix=
  fi
  if [ -n "$wine_session_hold" ]; then
    kill "$wine_session_hold" 2>/dev/null || true
    wine_session_hold=
  fi
  if [ -n "$wine_session_dir" ]; then
    rm -rf "$wine_session_dir"
    wine_session_dir=
  fi
}
