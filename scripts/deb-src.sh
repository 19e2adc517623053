#!/usr/bin/env bash
# Makes apt know the source of a Debian package: adds deb-src entries for the
# suites the machine already uses (deb822 or one-line format) in a file of our
# own, once, then updates the lists. Needs root the first time.
# Usage: scripts/deb-src.sh SOURCE-PACKAGE
set -euo pipefail

package=$1
log() { echo "deb-src: $*" >&2; }

apt-cache showsrc "$package" 2>/dev/null | grep -q '^Version:' && exit 0
if [ "$(id -u)" -ne 0 ]; then
  log "needs root once to add a deb-src entry for $package"
  exit 1
fi

src_list=/etc/apt/sources.list.d/vallix-deb-src.sources
if [ ! -f "$src_list" ]; then
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$f" ] || continue
    # Copy each stanza whose Types include deb, as deb-src.
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list |
      grep -E 'debian' |
      while read -r _ rest; do
        set -- $rest
        [[ $1 == \[* ]] && shift
        uri=$1; suite=$2; shift 2
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$*"
      done >>"$tmp"
  fi
  if [ ! -s "$tmp" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' >"$tmp"
  fi
  install -m 0644 "$tmp" "$src_list"
  rm -f "$tmp"
  log "added $src_list"
fi
apt-get update -qq
