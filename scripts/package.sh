#!/usr/bin/env bash
# Builds the release (Release, stripped, no tests) and writes to dist/
# (each package with the other system's stub, for vallix sfx --target):
#   vallix_<version>_amd64.deb          build/pkg-native, CPack (DEB)
#   vallix-<version>-win64.zip          build/pkg-win64, CPack (ZIP)
#   vallix-<version>-win64-setup.exe    build/pkg-win64, makensis
#   vallix-<version>.html               build/pkg-wasm, emcmake; also inside
#                                       the .deb and the zip
# The version is the CMake project version. scripts/check-package.sh
# installs the results and checks them.
#
# Environment: VALLIX_PACKAGES ("deb win64" by default), VALLIX_JOBS (2),
# VALLIX_CACHE (~/.cache/vallix; the wxMSW build is kept there).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
packages=${VALLIX_PACKAGES:-web deb win64}
jobs=${VALLIX_JOBS:-2}
export VALLIX_CACHE=${VALLIX_CACHE:-$HOME/.cache/vallix}
dist=$root/dist
# Every time a package records is the last commit's: two builds of one commit
# give the same bytes (scripts/check-reproducible.sh compares them).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# shellcheck source=build-lib.sh
. scripts/build-lib.sh
wants() { listed "$1" "$packages"; }

groups=(package)
# Either package needs both builds (the other's stub).
{ wants deb || wants win64; } && groups+=(native windows)
wants web && groups+=(web)
scripts/deps.sh "${groups[@]}"

release=(-DCMAKE_BUILD_TYPE=Release -DVALLIX_STRIP=ON -DVALLIX_BUILD_TESTS=OFF
         -DVALLIX_DIST_DIR="$dist")
mkdir -p build "$dist"

size() { stat -c %s "$1"; }
report=()

# The page first: the other packages carry it.
if wants web; then
  build_page build/pkg-wasm
  version=$(sed -n 's/^project(Vallix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  rm -f "$dist"/vallix-*.html
  cp build/pkg-wasm/web/vallix.html "$dist/vallix-$version.html"
  release+=(-DVALLIX_WEB_PAGE="$root/build/pkg-wasm/web/vallix.html")
  report+=("vallix-$version.html: $(size "$dist/vallix-$version.html") bytes")
else
  release+=(-DVALLIX_WEB_PAGE=)
fi

# Each package ships the other build's stub (vallix sfx --target): the .deb
# the Windows build's vallix_win.exe, the zip and the installer the Linux
# build's vallix_win. Both builds come first, then the packing; a build
# whose package is not wanted makes its stub alone.
native_stub=$root/build/pkg-native/decryptor/vallix_win
windows_stub=$root/build/pkg-win64/decryptor/vallix_win.exe
if wants deb || wants win64; then
  only=()
  wants deb || only=(-- --target vallix_win)
  build build/pkg-native "${release[@]}" -DVALLIX_WINDOWS_STUB="$windows_stub" "${only[@]}"
  wx_prefix=$(scripts/wxmsw.sh | tail -1)
  deflate_prefix=$(scripts/libdeflate.sh mingw | tail -1)
  only=()
  wants win64 || only=(-- --target vallix_win)
  build build/pkg-win64 "${release[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVALLIX_WXMSW_PREFIX="$wx_prefix" -DVALLIX_LIBDEFLATE_PREFIX="$deflate_prefix" \
    -DVALLIX_LINUX_STUB="$native_stub" "${only[@]}"
fi

if wants deb; then
  rm -f "$dist"/vallix_*_amd64.deb
  (cd build/pkg-native && cpack -G DEB >cpack.log 2>&1) || { cat build/pkg-native/cpack.log; exit 1; }
  report+=("stub build/pkg-native/decryptor/vallix_win: $(size build/pkg-native/decryptor/vallix_win) bytes")
  report+=("vallix_desktop (with its stub): $(size build/pkg-native/desktop/vallix_desktop) bytes")
  for f in "$dist"/vallix_*_amd64.deb; do report+=("$(basename "$f"): $(size "$f") bytes"); done
fi

if wants win64; then
  rm -f "$dist"/vallix-*-win64.zip "$dist"/vallix-*-win64-setup.exe
  (cd build/pkg-win64 && cpack -G ZIP >cpack.log 2>&1) || { cat build/pkg-win64/cpack.log; exit 1; }
  python3 scripts/zip_normalise.py "$dist"/vallix-*-win64.zip
  makensis -INPUTCHARSET UTF8 -V2 build/pkg-win64/package/vallix.nsi
  report+=("stub build/pkg-win64/decryptor/vallix_win.exe: $(size build/pkg-win64/decryptor/vallix_win.exe) bytes")
  report+=("vallix_desktop.exe: $(size build/pkg-win64/desktop/vallix_desktop.exe) bytes")
  for f in "$dist"/vallix-*-win64.zip "$dist"/vallix-*-win64-setup.exe; do
    report+=("$(basename "$f"): $(size "$f") bytes")
  done
fi

# One checksum list over every artefact dist/ holds (a package not rebuilt
# this time keeps its file): `sha256sum -c SHA256SUMS` in dist/ checks them.
(cd "$dist" && rm -f SHA256SUMS &&
  find . -maxdepth 1 -type f \( -name 'vallix_*.deb' -o -name 'vallix-*.zip' -o -name 'vallix-*-setup.exe' \
    -o -name 'vallix-*.html' \) -printf '%f\n' | LC_ALL=C sort | xargs -r sha256sum >SHA256SUMS.part &&
  mv SHA256SUMS.part SHA256SUMS)
report+=("SHA256SUMS: $(wc -l <"$dist/SHA256SUMS") artefacts")

echo
printf 'package: %s\n' "${report[@]}"
