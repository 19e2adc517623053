#!/usr/bin/env bash
# Saves a PNG of the X display, or of one window, for a test's artifacts.
#   tests/gui/screenshot.sh NAME [WINDOW_ID]
# See screenshot.py, which does the work.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 NAME [WINDOW_ID]" >&2; exit 2; }
: "${DISPLAY:?screenshot needs a display}"
# Debian's python3-xlib belongs to the system interpreter.
exec /usr/bin/python3 "$(dirname "$0")/screenshot.py" "$@"
