#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix (CMake's
# cross-compiling emulator for the win64 build, so ctest runs .exe tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX
WINEPREFIX=$("$here/wine-prefix.sh")
# GoogleTest lists its cases with CRLF line ends under Wine; CMake's discovery
# takes the CR for part of the suite name.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    wine "$@" | tr -d '\r'
    exit "${PIPESTATUS[0]}"
  fi
done
exec wine "$@"
