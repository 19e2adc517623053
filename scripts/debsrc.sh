# Sourced by the scripts that build a library from Debian's own source
# package (wxmsw.sh, libdeflate.sh).
#
# debsrc_version PACKAGE   prints the newest source version apt knows,
#                          adding deb-src entries first if there are none
# debsrc_fetch PACKAGE VERSION DIR
#                          unpacks that source into DIR (emptied first)

debsrc_log() { echo "debsrc: $*" >&2; }

# deb-src entries for the suites the machine already uses (deb822 or
# one-line format), in a file of our own.
debsrc_add_entries() {
  local src_list=/etc/apt/sources.list.d/vallix-deb-src.sources
  if [ ! -f "$src_list" ]; then
    local tmp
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
    debsrc_log "added $src_list"
  fi
  apt-get update -qq
}

debsrc_version() {
  if ! apt-cache showsrc "$1" 2>/dev/null | grep '^Version:' >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
      debsrc_log "needs root once to add a deb-src entry and fetch the source package"
      return 1
    fi
    debsrc_add_entries
  fi
  local version
  version=$(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1)
  [ -n "$version" ] || { debsrc_log "apt knows no source for $1"; return 1; }
  echo "$version"
}

debsrc_fetch() {
  local package=$1 version=$2 dir=$3
  debsrc_log "fetching source $package $version"
  rm -rf "$dir"
  mkdir -p "$dir"
  # apt drops to the _apt user for downloads; it must be able to write here.
  chmod 0777 "$dir"
  (cd "$dir" && apt-get source -qq "$package=$version" >&2)
  chmod 0755 "$dir"
}
