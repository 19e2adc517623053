#!/bin/sh
# vallix(1) renders without a warning, and every option each command's
# --help shows is in the manual page and in both completion files.
# Usage: docs_check.sh VALLIX MANPAGE BASH_COMPLETION ZSH_COMPLETION
set -eu
vallix=$1 page=$2 bash_completion=$3 zsh_completion=$4
status=0

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: man warns: $warnings"; status=1
fi
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
for heading in COMMANDS OPTIONS "JSON OUTPUT" "EXIT STATUS" SECURITY EXAMPLES; do
  printf '%s\n' "$text" | grep -q "^$heading" || { echo "FAIL: no $heading section"; status=1; }
done

bash -n "$bash_completion" || { echo "FAIL: $bash_completion does not parse"; status=1; }
for command in encrypt decrypt list test sfx html; do
  printf '%s\n' "$text" | grep -q "^       $command" || { echo "FAIL: $command not in the page"; status=1; }
  options=$(LC_ALL=C "$vallix" "$command" --help | grep -oE '^  -[^ ]+' | tr ',' '\n' | sed 's/^ *//')
  for option in $options; do
    printf '%s\n' "$text" | grep -qe "$option" || { echo "FAIL: $command $option not in the page"; status=1; }
    grep -qe "$option" "$bash_completion" || { echo "FAIL: $command $option not in bash completion"; status=1; }
    grep -qe "$option" "$zsh_completion" || { echo "FAIL: $command $option not in zsh completion"; status=1; }
  done
done
[ $status -eq 0 ] && echo "ok: vallix(1) renders; every option documented and completed"
exit $status
