#!/usr/bin/env bash
# Builds the release a second time, from a second checkout in another folder
# (a path of another length), later than the first, and compares every
# artefact with dist/ byte for byte. Run scripts/package.sh first.
#
#   scripts/check-reproducible.sh
#
# The second checkout is a clone of HEAD when the working tree is clean, and
# otherwise a copy of the files git knows of (tracked, and untracked but not
# ignored), so that a tree with uncommitted changes compares like with like.
# Both builds take SOURCE_DATE_EPOCH from the last commit. The wxMSW,
# libdeflate and zlib builds of the cache are shared: they are inputs here.
# On a difference it names the artefact and the first differing members.
# Environment: VALLIX_JOBS (2), VALLIX_CACHE, VALLIX_PACKAGES (as package.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "check-reproducible: $*" >&2; exit 1; }

artefacts=()
for f in dist/vallix_*_amd64.deb dist/vallix-*-win64.zip dist/vallix-*-win64-setup.exe dist/vallix-*.html; do
  [ -f "$f" ] && artefacts+=("${f#dist/}")
done
[ ${#artefacts[@]} -gt 0 ] || fail "nothing in dist/; run scripts/package.sh"

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
second=$(mktemp -d /var/tmp/vallix-second-build.XXXXXX)
trap 'rm -rf "$second"' EXIT
src=$second/another/checkout/of/vallix
if [ -z "$(git status --porcelain --untracked-files=normal)" ]; then
  git clone --quiet --no-hardlinks "$root" "$src"
  # This checkout's commit, whatever branch the clone's HEAD names.
  git -C "$src" checkout --quiet --detach "$(git rev-parse HEAD)"
  how="a clone of $(git rev-parse --short HEAD)"
else
  mkdir -p "$src"
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$src"
  how="a copy of the working tree (it has uncommitted changes)"
fi
echo "check-reproducible: building again in $src ($how)"
start=$(date +%s)
(cd "$src" && scripts/package.sh >"$second/package.log" 2>&1) || { tail -40 "$second/package.log"; fail "the second build failed"; }
echo "check-reproducible: second build took $(($(date +%s) - start)) s"

# Where two files differ: the members of an archive that differ, or the
# first differing bytes.
explain() {
  local a=$1 b=$2 x y
  x=$(mktemp -d) y=$(mktemp -d)
  case "$a" in
    *.deb) (cd "$x" && ar x "$a" && mkdir d && tar -xf data.tar.* -C d)
           (cd "$y" && ar x "$b" && mkdir d && tar -xf data.tar.* -C d) ;;
    *.zip) (cd "$x" && unzip -q "$a") && (cd "$y" && unzip -q "$b") ;;
  esac
  diff -rq "$x" "$y" || true
  cmp -l "$a" "$b" | head -5 || true
  rm -rf "$x" "$y"
}

bad=0
for f in "${artefacts[@]}"; do
  if [ ! -f "$src/dist/$f" ]; then
    echo "$f: the second build made none"
    bad=1
  elif cmp -s "dist/$f" "$src/dist/$f"; then
    echo "$f: identical ($(sha256sum <"dist/$f" | cut -c1-16)...)"
  else
    echo "$f: differs"
    explain "$root/dist/$f" "$src/dist/$f"
    bad=1
  fi
done
[ $bad -eq 0 ] || fail "the two builds differ"
echo "check-reproducible: ok, ${#artefacts[@]} artefacts identical"
