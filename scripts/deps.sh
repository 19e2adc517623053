#!/usr/bin/env bash
# Installs the Debian packages a build needs; skips everything already present.
# Usage: scripts/deps.sh [native] [windows] [gui] [package] [package-check] [bench] [web]
set -euo pipefail

want=(cmake g++ make pkg-config zlib1g-dev libdeflate-dev libcli11-dev)
locales=()
for group in "$@"; do
  case "$group" in
    native) want+=(libwxgtk3.2-dev libgtk-3-dev googletest libgtest-dev libssl-dev libbenchmark-dev
                   clang libclang-rt-14-dev clang-format man-db bash-completion) ;;
    windows) want+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest dpkg-dev xz-utils) ;;
    # The GUI checks start the programs under a Japanese and an English locale.
    # AT-SPI (the accessibility bus and its Python client) for what a screen
    # reader is told about the windows.
    gui) want+=(xvfb xdotool x11-utils imagemagick fonts-noto-cjk python3-xlib locales
                at-spi2-core python3-pyatspi dbus)
         locales=(ja_JP en_US) ;;
    # The release packages (dpkg-shlibdeps for the .deb's dependencies) and
    # their check on a fresh Debian.
    # The third-party notices are read from the copyright files of the
    # packages the programs are built from, so those come with it.
    package) want+=(nsis dpkg-dev gzip python3 binutils-mingw-w64-x86-64) ;;
    # readelf and objdump read the programs' hardening back; unzip opens the zip;
    # appstreamcli validates the .deb's AppStream metadata.
    package-check) want+=(debootstrap binutils binutils-mingw-w64-x86-64 unzip appstream) ;;
    # bench/compare_tools.sh: its peers gpg, 7-Zip and pigz with openssl;
    # GNU time for the other benches' CPU and peak memory.
    bench) want+=(time gnupg procps 7zip pigz openssl) ;;
    # The browser page: emscripten (zlib comes from Debian's source, see
    # scripts/zlib-wasm.sh), and its tests in chromium and firefox-esr driven
    # from node, and in WebKitGTK driven from python3-gi (its screenshots
    # through cairo) under Xvfb. npm comes with some builds of nodejs itself.
    web) want+=(emscripten chromium firefox-esr gir1.2-webkit2-4.1 python3-gi python3-gi-cairo
                xvfb xauth nodejs python3 dpkg-dev)
         command -v npm >/dev/null || want+=(npm) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null || missing+=("$p")
done
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -x "$l.utf8" >/dev/null || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages (${missing[*]}) or locales (${missing_locales[*]}); run as root" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
for l in "${missing_locales[@]}"; do
  echo "deps.sh: making the locale $l.UTF-8"
  localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
