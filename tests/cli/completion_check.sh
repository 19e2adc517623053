#!/bin/bash
# The bash completion, run as bash-completion runs it: what it offers after
# each command in a folder holding an archive, a Linux and a Windows
# self-extracting file, a folder and other files.
# Usage: completion_check.sh BASH_COMPLETION
set -u
completion=$1
. /usr/share/bash-completion/bash_completion
. "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch a.vxar b.run c.exe d.txt
mkdir e

offered() {  # offered WORD... : what completing after the words offers, sorted
  COMP_WORDS=(vallix "$@" "")
  COMP_CWORD=${#COMP_WORDS[@]}
  COMP_CWORD=$((COMP_CWORD - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _vallix vallix "" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

status=0
# (words, what must be offered)
while IFS='|' read -r words want; do
  # shellcheck disable=SC2086
  have=$(offered $words)
  if [ "$have" != "$want" ]; then
    echo "FAIL: vallix $words <TAB> offers '$have', not '$want'"
    status=1
  fi
done <<'CASES'
decrypt|a.vxar b.run c.exe e 
list|a.vxar b.run c.exe e 
test|a.vxar b.run c.exe e 
encrypt|a.vxar b.run c.exe d.txt e 
CASES
[ $status -eq 0 ] && echo "ok: decrypt, list and test offer archives and both kinds of self-extracting file"
exit $status
