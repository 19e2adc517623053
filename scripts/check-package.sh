#!/usr/bin/env bash
# Installs the release packages where a user would and checks the desktop
# integration. Run scripts/package.sh first.
#
#   scripts/check-package.sh [deb] [win64]      (default: both that exist)
#
# deb:   a fresh Debian 12 (debootstrap, minbase) in a private mount
#        namespace: `apt install ./dist/vallix_*.deb` pulls in the rest,
#        vallix_desktop opens its window under Xvfb, xdg-mime knows the type
#        and our .desktop file, desktop-file-validate and lintian find no
#        errors or warnings; the programs are hardened (readelf). The pristine system is cached as a tarball and the
#        downloaded .debs kept, so later runs need no network for them.
# win64: the installer under Wine (a prefix of its own): /S installs, the
#        .vxar association is in the registry, opening an archive through it
#        restores the archive, the uninstaller removes files, shortcuts and
#        keys; the user's PATH, another program's association and the user's
#        files in the install folder come through as they were; the zip's
#        programs have ASLR and DEP in their PE headers and it carries the
#        third-party notices.
#
# Needs root (chroot, mounts). Environment: VALLIX_CACHE (~/.cache/vallix),
# VALLIX_DEBIAN_MIRROR (http://deb.debian.org/debian).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export VALLIX_CACHE=${VALLIX_CACHE:-$HOME/.cache/vallix}
mirror=${VALLIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
what=("$@")
if [ ${#what[@]} -eq 0 ]; then
  compgen -G "dist/vallix_*_amd64.deb" >/dev/null && what+=(deb)
  compgen -G "dist/vallix-*-win64-setup.exe" >/dev/null && what+=(win64)
  [ ${#what[@]} -gt 0 ] || { echo "check-package: nothing in dist/; run scripts/package.sh" >&2; exit 1; }
fi

fail() { echo "check-package: $*" >&2; exit 1; }

# The Release build's hardening, read back from the packaged programs:
# PIE, full RELRO with immediate binding, the stack protector and fortified
# libc calls (for each, a symbol only that flag brings in).
check_elf_hardening() {
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$1" "$unpacked"
  local program bad=0
  for program in "$unpacked"/usr/bin/*; do
    local name dynamic symbols
    name=$(basename "$program")
    dynamic=$(readelf -W -d "$program")
    symbols=$(readelf -W --dyn-syms "$program")
    readelf -W -h "$program" | grep -q 'Type: *DYN' || { echo "$name: not PIE"; bad=1; }
    readelf -W -l "$program" | grep -q GNU_RELRO || { echo "$name: no RELRO"; bad=1; }
    grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || { echo "$name: no immediate binding"; bad=1; }
    grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$name: no stack protector"; bad=1; }
    grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || { echo "$name: no fortified calls"; bad=1; }
    [ $bad -eq 0 ] && echo "$name: PIE, RELRO, BIND_NOW, stack protector, fortified calls"
  done
  rm -rf "$unpacked"
  [ $bad -eq 0 ] || fail "programs in $(basename "$1") lack hardening"
}

# ASLR (with high-entropy addresses) and DEP in the PE headers of every
# program the Windows zip carries, and of the stub inside each
# self-extracting file when its build is at hand.
check_pe_hardening() {
  local zip=$1 unpacked
  unpacked=$(mktemp -d)
  (cd "$unpacked" && unzip -q "$root/$zip")
  local programs
  mapfile -t programs < <(find "$unpacked" -name '*.exe')
  [ -f build/pkg-win64/decryptor/vallix_win.exe ] && programs+=(build/pkg-win64/decryptor/vallix_win.exe)
  local program bad=0
  for program in "${programs[@]}"; do
    local headers flag
    headers=$(x86_64-w64-mingw32-objdump -p "$program")
    for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
      grep -q "$flag" <<<"$headers" || { echo "$(basename "$program"): no $flag"; bad=1; }
    done
    [ $bad -eq 0 ] && echo "$(basename "$program"): HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT"
  done
  rm -rf "$unpacked"
  [ $bad -eq 0 ] || fail "programs in $zip lack ASLR or DEP"
}

check_deb() {
  local deb
  deb=$(ls -t dist/vallix_*_amd64.deb | head -1)
  [ -n "$deb" ] || fail "no dist/vallix_*_amd64.deb"
  [ "$(id -u)" -eq 0 ] || fail "the Debian check needs root (debootstrap, chroot)"
  scripts/deps.sh package-check

  local pristine=$VALLIX_CACHE/debian12-minbase.tar.gz
  local debs=$VALLIX_CACHE/debian12-apt
  mkdir -p "$VALLIX_CACHE" "$debs"
  if [ ! -s "$pristine" ]; then
    echo "check-package: making a fresh Debian 12 (debootstrap, once)"
    local boot
    boot=$(mktemp -d /var/tmp/vallix-debootstrap.XXXXXX)
    debootstrap --variant=minbase bookworm "$boot" "$mirror" >"$VALLIX_CACHE/debootstrap.log" 2>&1 ||
      { tail -20 "$VALLIX_CACHE/debootstrap.log"; rm -rf "$boot"; fail "debootstrap failed"; }
    tar -C "$boot" -czf "$pristine.part" . && mv "$pristine.part" "$pristine"
    rm -rf "$boot"
  fi

  check_elf_hardening "$deb"

  # Removed however the check ends; its mounts ended with their namespace.
  sys=$(mktemp -d /var/tmp/vallix-debian12.XXXXXX)
  trap 'rm -rf "$sys"' EXIT
  tar -C "$sys" -xzf "$pristine"
  chmod 755 "$sys"  # apt fetches as its own user
  cp "$deb" "$sys/tmp/"
  cp /etc/resolv.conf "$sys/etc/resolv.conf"
  echo "check-package: installing $(basename "$deb") on a fresh Debian 12"
  # The mounts live in a namespace of their own and end with it.
  unshare -m --propagation private bash -s "$sys" "$debs" "$(basename "$deb")" <<'INNER'
set -euo pipefail
sys=$1 debs=$2 deb=$3
mount -t proc proc "$sys/proc"
mount --rbind /dev "$sys/dev"
mount --bind "$debs" "$sys/var/cache/apt/archives"
inside() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
       DEBIAN_FRONTEND=noninteractive "$@"; }
inside apt-get update -qq
# Only the package: what it needs must come with it.
inside apt-get install -y -qq "/tmp/$deb" >"$sys/root/apt.log" 2>&1 || { cat "$sys/root/apt.log"; exit 1; }
inside dpkg -s vallix | grep -E '^(Version|Depends):'
if inside sh -c 'ldd /usr/bin/vallix_desktop 2>&1' | grep 'not found'; then
  echo "check-package: vallix_desktop misses libraries"; exit 1
fi
# Then the tools of the checks.
inside apt-get install -y -qq xvfb xauth x11-utils xdg-utils desktop-file-utils lintian man-db >"$sys/root/apt.log" 2>&1 ||
  { cat "$sys/root/apt.log"; exit 1; }
inside desktop-file-validate /usr/share/applications/vallix_desktop.desktop
echo "desktop-file-validate: no errors"
inside lintian --fail-on error,warning "/tmp/$deb" ||
  { echo "check-package: lintian found errors or warnings"; exit 1; }
echo "lintian: no errors, no warnings"
# vallix(1) renders without a warning; the completion files are where the
# shells look.
warnings=$(inside sh -c 'MANWIDTH=80 man --warnings -l /usr/share/man/man1/vallix.1.gz 2>&1 >/dev/null')
[ -z "$warnings" ] || { echo "check-package: vallix(1): $warnings"; exit 1; }
inside sh -c 'MANWIDTH=80 man -l /usr/share/man/man1/vallix.1.gz' | grep -q 'EXIT STATUS' ||
  { echo "check-package: vallix(1) does not render"; exit 1; }
echo "vallix(1): renders"
for f in /usr/share/bash-completion/completions/vallix /usr/share/zsh/vendor-completions/_vallix; do
  inside test -f "$f" || { echo "check-package: no $f"; exit 1; }
done
echo "completion: bash and zsh installed"
type=$(inside sh -c 'cd /tmp && touch x.vxar && xdg-mime query filetype x.vxar')
echo "xdg-mime query filetype x.vxar: $type"
[ "$type" = "application/x-vallix-archive" ] || { echo "check-package: wrong type"; exit 1; }
app=$(inside xdg-mime query default application/x-vallix-archive)
echo "xdg-mime query default application/x-vallix-archive: $app"
[ "$app" = "vallix_desktop.desktop" ] || { echo "check-package: not our .desktop file"; exit 1; }
# The window comes up (from the menu entry's own command line).
inside xvfb-run -a sh -c '
  vallix_desktop & pid=$!
  for i in $(seq 1 60); do
    if xwininfo -root -tree | grep -q "\"VALLIX DT\""; then
      echo "vallix_desktop: window \"VALLIX DT\" shown"; kill $pid; wait $pid 2>/dev/null; exit 0
    fi
    kill -0 $pid 2>/dev/null || { echo "vallix_desktop ended early"; exit 1; }
    sleep 0.5
  done
  echo "vallix_desktop: no window"; kill $pid; exit 1'
INNER
  echo "check-package: deb ok"
}

check_win64() {
  local setup
  setup=$(ls -t dist/vallix-*-win64-setup.exe | head -1)
  [ -n "$setup" ] || fail "no dist/vallix-*-win64-setup.exe"
  scripts/deps.sh windows gui package-check
  local zip
  zip=$(ls -t dist/vallix-*-win64.zip | head -1)
  [ -n "$zip" ] || fail "no dist/vallix-*-win64.zip"
  check_pe_hardening "$zip"
  # The notices shipped are those of the packages the programs are built from.
  python3 scripts/third_party_notices.py check THIRD-PARTY-NOTICES.txt
  for doc in THIRD-PARTY-NOTICES.txt SECURITY.txt; do
    unzip -l "$zip" | grep -q "$doc" || fail "$zip has no $doc"
  done
  export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  # A prefix of its own: the tests' prefix never sees an installed Vallix.
  WINEPREFIX=$(WINEPREFIX=$VALLIX_CACHE/wine64-install scripts/wine-prefix.sh)
  export WINEPREFIX
  mkdir -p dist/check
  VALLIX_ARTIFACTS=$root/dist/check \
    scripts/with-xvfb.sh /usr/bin/python3 tests/desktop/gui_installer_check.py "$setup"
  echo "check-package: win64 ok"
}

for w in "${what[@]}"; do
  case "$w" in
    deb) check_deb ;;
    win64) check_win64 ;;
    *) fail "unknown check '$w'" ;;
  esac
done
