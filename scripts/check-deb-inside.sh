#!/usr/bin/env bash
# Run by check-package.sh inside the fresh Debian 12 (as root, in the chroot):
#   check-deb-inside.sh /tmp/vallix_<version>_amd64.deb
# installs the package with only what it pulls in, then checks the install.
# Under "--window" it is the part that runs inside xvfb-run.
set -euo pipefail

if [ "${1:-}" = --window ]; then
  # The window comes up (from the menu entry's own command line).
  vallix_desktop &
  pid=$!
  for _ in $(seq 1 60); do
    if xwininfo -root -tree | grep '"VALLIX DT"' >/dev/null; then
      echo 'vallix_desktop: window "VALLIX DT" shown'
      kill $pid
      wait $pid 2>/dev/null || true
      exit 0
    fi
    kill -0 $pid 2>/dev/null || { echo "vallix_desktop ended early"; exit 1; }
    sleep 0.5
  done
  echo "vallix_desktop: no window"
  kill $pid
  exit 1
fi

deb=$1
fail() { echo "check-package: $*"; exit 1; }

apt-get update -qq
# Only the package: what it needs must come with it.
apt-get install -y -qq "$deb" >/root/apt.log 2>&1 || { cat /root/apt.log; exit 1; }
dpkg -s vallix | grep -E '^(Version|Depends):'
if ldd /usr/bin/vallix_desktop 2>&1 | grep 'not found'; then
  fail "vallix_desktop misses libraries"
fi
# Then the tools of the checks.
apt-get install -y -qq xvfb xauth x11-utils xdg-utils desktop-file-utils lintian man-db \
  >/root/apt.log 2>&1 || { cat /root/apt.log; exit 1; }
desktop-file-validate /usr/share/applications/vallix_desktop.desktop
echo "desktop-file-validate: no errors"
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
echo "lintian: no errors, no warnings"
# vallix(1) renders without a warning; the completion files are where the
# shells look.
warnings=$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/vallix.1.gz 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "vallix(1): $warnings"
MANWIDTH=80 man -l /usr/share/man/man1/vallix.1.gz | grep 'EXIT STATUS' >/dev/null ||
  fail "vallix(1) does not render"
echo "vallix(1): renders"
for f in /usr/share/bash-completion/completions/vallix /usr/share/zsh/vendor-completions/_vallix; do
  [ -f "$f" ] || fail "no $f"
done
echo "completion: bash and zsh installed"
# vallix html finds the page the package installs, and its page opens.
if [ -f /usr/share/vallix/vallix.html ]; then
  (cd /tmp && mkdir -p page-check && echo hello >page-check/a.txt &&
    printf 'page-check-password\n' >page-check/pw && chmod 600 page-check/pw &&
    vallix html -q --password-file page-check/pw -o page-check/a.html page-check/a.txt &&
    vallix list --password-file page-check/pw page-check/a.html | grep -q 'a.txt') ||
    fail "vallix html does not make a page from /usr/share/vallix/vallix.html"
  echo "vallix html: a page from /usr/share/vallix/vallix.html, listed by vallix list"
fi
# The Windows stub the package ships: the installed vallix makes a Windows
# self-extracting file (check-package.sh restores it under Wine).
[ -f /usr/lib/vallix/vallix_win.exe ] || fail "no /usr/lib/vallix/vallix_win.exe"
(cd /tmp && mkdir -p cross/data/photos && printf 'report\n%.0s' $(seq 1 5000) >cross/data/report.txt &&
  head -c 300000 /dev/urandom >cross/data/photos/photo.bin &&
  touch -d @1500000000 cross/data/report.txt cross/data/photos/photo.bin &&
  VX_CROSS='sfx-Pass 7 and long enough' vallix sfx -q --target windows --password-env VX_CROSS \
    -o cross/report.exe cross/data/report.txt cross/data/photos &&
  VX_CROSS='sfx-Pass 7 and long enough' vallix list --password-env VX_CROSS cross/report.exe |
    grep -q 'photos/photo.bin') || fail "vallix sfx --target windows made no Windows file"
echo "vallix sfx --target windows: a Windows self-extracting file from /usr/lib/vallix/vallix_win.exe"
type=$(cd /tmp && touch x.vxar && xdg-mime query filetype x.vxar)
echo "xdg-mime query filetype x.vxar: $type"
[ "$type" = "application/x-vallix-archive" ] || fail "wrong type"
app=$(xdg-mime query default application/x-vallix-archive)
echo "xdg-mime query default application/x-vallix-archive: $app"
[ "$app" = "vallix_desktop.desktop" ] || fail "not our .desktop file"
xvfb-run -a bash "$0" --window
