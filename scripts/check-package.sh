#!/usr/bin/env bash
# Installs the release packages where a user would and checks the desktop
# integration. Run scripts/package.sh first.
#
#   scripts/check-package.sh [deb] [win64] [reproducible]
#                                 (default: deb and win64, those that exist)
#
# First, always: dist/SHA256SUMS lists every artefact in dist/ and each
# matches it.
# deb:   a fresh Debian 12 (debootstrap, minbase) in a private mount
#        namespace: `apt install ./dist/vallix_*.deb` pulls in the rest,
#        vallix_desktop opens its window under Xvfb, xdg-mime knows the type
#        and our .desktop file, desktop-file-validate and lintian find no
#        errors or warnings; the programs are hardened (readelf); it holds
#        the page, the guide, the Windows stub and AppStream metadata that
#        `appstreamcli validate --explain` accepts; the installed vallix
#        makes a Windows self-extracting file (sfx --target windows), which
#        the win64 part restores under Wine. The pristine system is cached as a
#        tarball and the downloaded .debs kept, so later runs need no network
#        for them.
# win64: the installer under Wine (a prefix of its own): /S installs, the
#        .vxar association is in the registry, opening an archive through it
#        restores the archive, the uninstaller removes files, shortcuts and
#        keys; the user's PATH, another program's association and the user's
#        files in the install folder come through as they were; the zip's
#        programs have ASLR and DEP in their PE headers and it carries the
#        third-party notices, the page, the guide, the security notes and
#        the Linux stub; the zip's vallix.exe makes a Linux self-extracting
#        file under Wine (sfx --target linux), restored natively.
# reproducible: scripts/check-reproducible.sh builds the release again from
#        a second checkout in another folder and compares each artefact
#        with dist/ byte for byte (a cold build: about 60 s with 4 jobs,
#        95 s with 2).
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
# Each check reads a command's whole output (grep, not grep -q): under
# pipefail, grep -q leaving early can fail the writer with SIGPIPE.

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
    readelf -W -h "$program" | grep 'Type: *DYN' >/dev/null || { echo "$name: not PIE"; bad=1; }
    readelf -W -l "$program" | grep GNU_RELRO >/dev/null || { echo "$name: no RELRO"; bad=1; }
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

# What the .deb carries besides the programs: the page and the guide, and
# AppStream metadata that Debian's appstreamcli accepts (--no-net: the
# screenshot's address is not fetched).
check_deb_contents() {
  local unpacked
  unpacked=$(mktemp -d)
  dpkg-deb -x "$1" "$unpacked"
  local f bad=0
  for f in usr/share/vallix/vallix.html usr/lib/vallix/vallix_win.exe usr/share/doc/vallix/user-guide.md \
           usr/share/doc/vallix/security.md usr/share/metainfo/org.example.vallix.metainfo.xml; do
    [ -s "$unpacked/$f" ] || { echo "$(basename "$1") has no /$f"; bad=1; }
  done
  if [ $bad -eq 0 ]; then
    appstreamcli validate --explain --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml || bad=1
    # The tree: the metadata's launchable names the installed .desktop file.
    appstreamcli validate-tree --explain --no-net "$unpacked" || bad=1
  fi
  rm -rf "$unpacked"
  [ $bad -eq 0 ] || fail "$(basename "$1") lacks what it lists"
  echo "deb: the page, the guide, the security notes and the Windows stub; AppStream metadata valid"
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
  check_deb_contents "$deb"

  # Removed however the check ends; its mounts ended with their namespace.
  sys=$(mktemp -d /var/tmp/vallix-debian12.XXXXXX)
  trap 'rm -rf "$sys"' EXIT
  tar -C "$sys" -xzf "$pristine"
  chmod 755 "$sys"  # apt fetches as its own user
  cp "$deb" "$sys/tmp/"
  cp /etc/resolv.conf "$sys/etc/resolv.conf"
  echo "check-package: installing $(basename "$deb") on a fresh Debian 12"
  cp scripts/check-deb-inside.sh "$sys/tmp/"
  # The mounts live in a namespace of their own and end with it.
  unshare -m --propagation private sh -euc '
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    mount --bind "$2" "$1/var/cache/apt/archives"
    exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive bash /tmp/check-deb-inside.sh "/tmp/$3"' \
    sh "$sys" "$debs" "$(basename "$deb")"
  # The Windows self-extracting file the installed vallix made, for the
  # win64 part to restore under Wine.
  rm -rf build/check-cross
  mkdir -p build/check-cross
  cp -a "$sys/tmp/cross/." build/check-cross/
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
  # What README.txt lists: the page, the guide and the notes beside the programs.
  local listing
  listing=$(unzip -Z1 "$zip")
  for doc in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt SECURITY.txt USER-GUIDE.txt vallix.html \
             vallix.exe vallix_desktop.exe vallix_win; do
    grep -x "[^/]*/$doc" <<<"$listing" >/dev/null || fail "$zip has no $doc"
  done
  echo "zip: the programs, the Linux stub, vallix.html, USER-GUIDE.txt, SECURITY.txt and the notices"
  export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  # A prefix of its own: the tests' prefix never sees an installed Vallix.
  WINEPREFIX=$(WINEPREFIX=$VALLIX_CACHE/wine64-install scripts/wine-prefix.sh)
  export WINEPREFIX
  # Pictures of this run only: an old failure picture would mislead.
  rm -rf dist/check
  mkdir -p dist/check
  # One held server and desktop for the whole check, on its display (see
  # build-lib.sh): the check waits for its own programs' end, not for the
  # server's.
  VALLIX_ARTIFACTS=$root/dist/check scripts/with-xvfb.sh bash -c '
    . scripts/build-lib.sh
    wine_session_start --hold-desktop
    rc=0
    /usr/bin/python3 tests/desktop/gui_installer_check.py "$1" || rc=$?
    wine_session_stop
    exit $rc' _ "$setup" || fail "the installer check failed"
  check_cross "$zip"
  echo "check-package: win64 ok"
}

# Self-extracting files for the other system, each restored where it runs:
# the one the installed .deb's vallix made (check_deb, when it ran) under
# Wine, and one the zip's vallix.exe makes under Wine with the Linux stub
# beside it, natively (tests/decryptor/gui_sfx_check.py drives the dialogs).
check_cross() {
  local zip=$1 unpacked
  unpacked=$(mktemp -d)
  (cd "$unpacked" && unzip -q "$root/$zip")
  local vallix_exe
  vallix_exe=$(find "$unpacked" -name vallix.exe | head -1)
  local made=""
  [ -f build/check-cross/report.exe ] && made=$root/build/check-cross
  VALLIX_ARTIFACTS=$root/dist/check scripts/with-xvfb.sh bash -c '
    . scripts/build-lib.sh
    wine_session_start --hold-desktop
    rc=0
    if [ -n "$2" ]; then
      /usr/bin/python3 tests/decryptor/gui_sfx_check.py --restore "$2/report.exe" \
        --reference "$2/data" --wine scripts/wine-run.sh || rc=$?
    fi
    [ $rc -ne 0 ] || /usr/bin/python3 tests/decryptor/gui_sfx_check.py --cross "$1" \
      --wine scripts/wine-run.sh || rc=$?
    wine_session_stop
    exit $rc' _ "$vallix_exe" "$made" || { rm -rf "$unpacked"; fail "a self-extracting file for the other system did not restore"; }
  rm -rf "$unpacked"
  echo "cross: .deb -> Windows file under Wine${made:+ (restored)}, zip's vallix.exe -> Linux file natively"
}

# Every artefact is listed, and each matches its checksum.
check_sums() {
  [ -f dist/SHA256SUMS ] || fail "no dist/SHA256SUMS"
  local f
  for f in dist/vallix_*_amd64.deb dist/vallix-*-win64.zip dist/vallix-*-win64-setup.exe dist/vallix-*.html; do
    [ -f "$f" ] || continue
    grep -E "^[0-9a-f]{64}  ${f#dist/}\$" dist/SHA256SUMS >/dev/null || fail "SHA256SUMS does not list ${f#dist/}"
  done
  (cd dist && sha256sum --strict -c SHA256SUMS) || fail "an artefact does not match SHA256SUMS"
}

check_sums
for w in "${what[@]}"; do
  case "$w" in
    deb) check_deb ;;
    win64) check_win64 ;;
    reproducible) scripts/check-reproducible.sh || fail "two builds of the release differ" ;;
    *) fail "unknown check '$w'" ;;
  esac
done
