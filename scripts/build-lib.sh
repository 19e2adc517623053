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
