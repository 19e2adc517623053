#!/usr/bin/env bash
# The command line without the GUI option (a server without wx or GTK):
#   scripts/check-cli-only.sh BUILD STUB
# BUILD is a build of `-DVALLIX_BUILD_GUI=OFF --target vallix`, STUB the
# Linux vallix_win of another build of this tree. Checks that nothing of wx
# (nor GTK) is on a compile or link line of that build, that its vallix sfx
# without a stub file says so and writes nothing, and that with the stub
# file where vallix looks (<prefix>/lib/vallix/ of a copy of the program) it
# makes a self-extracting file that restores.
set -euo pipefail

build=$1
stub=$2
fail() { echo "check-cli-only: $*" >&2; exit 1; }

[ -x "$build/cli/vallix" ] || fail "no $build/cli/vallix"
# Every compile line, and every link line of the build.
lines=$(cat "$build/compile_commands.json" && find "$build" -name link.txt -exec cat {} +)
if grep -Eio '[^ "]*(wx|gtk)[^ "]*' <<<"$lines" | sort -u | grep .; then
  fail "wx or GTK on a compile or link line above"
fi
echo "cli-only: no wx or GTK include path or library on its compile and link lines"
if [ -e "$build/decryptor" ] || [ -e "$build/desktop" ]; then
  fail "the build has the GUI programs' folders"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/items"
cp "$build/cli/vallix" "$work/bin/vallix"
echo "cli-only check" >"$work/items/a.txt"
export VX_PASSWORD='cli-only password, long enough'

# No stub: said before the password, nothing written.
status=0
"$work/bin/vallix" sfx --password-env VX_PASSWORD -o "$work/a.run" "$work/items/a.txt" \
  2>"$work/err" || status=$?
[ $status -eq 1 ] || fail "sfx without a stub ended with status $status, not 1"
grep -q "this build has no Linux stub" "$work/err" || { cat "$work/err"; fail "sfx did not say there is no stub"; }
[ ! -e "$work/a.run" ] || fail "sfx without a stub wrote $work/a.run"
echo "cli-only: sfx without a stub file: $(head -1 "$work/err")"

# The stub file where vallix looks: a self-extracting file that restores.
mkdir -p "$work/lib/vallix"
cp "$stub" "$work/lib/vallix/vallix_win"
"$work/bin/vallix" sfx -q --password-env VX_PASSWORD -o "$work/a.run" "$work/items/a.txt" ||
  fail "sfx with the stub file failed"
[ -x "$work/a.run" ] || fail "no executable $work/a.run"
mkdir "$work/back"
"$work/bin/vallix" decrypt -q --password-env VX_PASSWORD -C "$work/back" "$work/a.run" ||
  fail "the self-extracting file does not decrypt"
cmp "$work/items/a.txt" "$work/back/a.txt" || fail "the restored file differs"
echo "cli-only: sfx with $work/lib/vallix/vallix_win made a .run that restores"
