#!/usr/bin/env bash
# Whole jobs against peer tools, on generated trees (archive_bench --corpus:
# text-like and random data, 2,000 small files and two large ones; or
# archive_bench --small-corpus: 20,000 files of 1-64 KB in 400 folders):
#   vallix encrypt / vallix decrypt                      (our writer / reader)
#   tar | gpg --symmetric CAMELLIA256, zlib -z 6          and  gpg -d | tar -x
#                                (and once more with sync -f, flushed as ours)
#   tar | gzip -6 | openssl enc -camellia-256-cbc -pbkdf2 and back
# For each: wall seconds, CPU seconds (user + sys of every process of the
# job, pipelines run under one `bash -c`) and peak RSS (ours: the vallix
# process alone; a pipeline: its largest process). Every restored tree is
# compared with its source, so a broken run is not reported as a fast one.
# Writes run once; reads twice, the faster run kept (see restore below).
#
#   bench/compare_tools.sh [WORK-FOLDER] [MiB ...]
#     WORK-FOLDER  default $TMPDIR, else /tmp; a private folder is made in it
#                  and removed at the end
#     MiB          corpus sizes, default small 100 1024; "small" is the
#                  small-file corpus
#   BUILD=build/native   the build folder (vallix, archive_bench)
# Needs GNU time and gpg: scripts/deps.sh bench
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build/native}"
vallix="$build/cli/vallix"
generator="$build/bench/archive_bench"
gnutime=/usr/bin/time
for tool in "$vallix" "$generator"; do
  [ -x "$tool" ] || { echo "compare_tools: $tool is not built" >&2; exit 2; }
done
for tool in "$gnutime" gpg gpgconf tar gzip openssl diff; do
  command -v "$tool" > /dev/null || { echo "compare_tools: $tool missing (scripts/deps.sh bench)" >&2; exit 2; }
done

parent="${1:-${TMPDIR:-/tmp}}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(small 100 1024)

work="$(mktemp -d "$parent/vallix-compare.XXXXXX")"
export GNUPGHOME="$work/gnupg"
cleanup() {
  gpgconf --kill gpg-agent > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"

# The password reaches every tool through a file only it and we can read,
# never through a command line that ps would show.
pass="$work/password"
( umask 077; printf 'bench-password-%s\n' "$RANDOM$RANDOM" > "$pass" )

load="$(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results"
: > "$results"
failed=0

# measure NAME CORPUS COMMAND...: runs COMMAND under GNU time and appends
# "name corpus wall cpu rss-MiB threads load" to the results, load being the
# one-minute load average as the job starts.
measure() {
  local name="$1" corpus="$2"
  shift 2
  local out="$work/time.out" threads=1
  # The previous job's dirty pages are flushed first, not on this job's time.
  sync
  local jobLoad
  jobLoad="$(cut -d' ' -f1 /proc/loadavg)"
  "$gnutime" -f '%e %U %S %M' -o "$out" "$@" &
  local timer=$!
  # Our process's highest thread count, sampled while it runs (a
  # pipeline's shell says nothing about its members). Light on purpose:
  # pgrep and /proc/PID/status every few milliseconds slowed the job they
  # watched by a third, so the child is found once and its task folder
  # counted four times a second.
  [ "$1" = bash ] && threads=-
  local child=""
  while [ "$threads" != - ] && kill -0 "$timer" 2> /dev/null; do
    [ -n "$child" ] || child="$(pgrep -P "$timer" | head -n 1 || true)"
    if [ -n "$child" ]; then
      local tasks=(/proc/"$child"/task/*)
      [ -e "${tasks[0]}" ] && [ "${#tasks[@]}" -gt "$threads" ] && threads=${#tasks[@]}
    fi
    sleep 0.25
  done
  if ! wait "$timer"; then  # GNU time passes the job's status on
    echo "compare_tools: $name on $corpus failed" >&2
    failed=1
  fi
  tail -n 1 "$out" | awk -v n="$name" -v c="$corpus" -v t="$threads" -v l="$jobLoad" \
    '{printf "%s %s %.2f %.2f %.1f %s %s\n", n, c, $1, $2 + $3, $4 / 1024, t, l}' >> "$results"
}

# restore NAME CORPUS COMMAND...: a read job, measured twice into a fresh
# $work/restore, the faster run kept. Writing a gigabyte into page-cache
# memory the machine has not used before cost a second run's system time
# several times over here (a virtual machine backing fresh pages), and the
# tool that happened to read first paid for the ones after it.
restore() {
  local name="$1" corpus="$2" kept="$results"
  shift 2
  results="$work/runs"
  : > "$results"
  local run
  for run in 1 2; do
    rm -rf "$work/restore"
    mkdir "$work/restore"
    measure "$name" "$corpus" "$@"
  done
  results="$kept"
  sort -k3,3 -g "$work/runs" | head -n 1 >> "$results"
}

# same SOURCE RESTORED WHAT: the round trip must give back every byte.
same() {
  if ! diff -r -q "$1" "$2" > /dev/null; then
    echo "compare_tools: $3 did not restore the tree identically" >&2
    failed=1
  fi
}

gpgOptions=(--batch --yes --quiet --pinentry-mode loopback --passphrase-file "$pass")
sslOptions=(-camellia-256-cbc -pbkdf2 -pass "file:$pass")

corpora=()
for mib in "${sizes[@]}"; do
  src="$work/src-$mib"
  mkdir -p "$src"
  if [ "$mib" = small ]; then
    corpus="small20k"
    "$generator" --small-corpus "$src/tree"
  else
    corpus="${mib}MiB"
    "$generator" --corpus "$src/tree" "$mib"
  fi
  corpora+=("$corpus")
  echo "running the jobs on $corpus ..."

  # Ours: one process; its own RSS.
  measure "vallix-write" "$corpus" "$vallix" encrypt -q --overwrite replace \
    --password-file "$pass" -o "$work/out.vxar" "$src/tree"
  restore "vallix-read" "$corpus" "$vallix" decrypt -q --overwrite replace \
    --password-file "$pass" -C "$work/restore" "$work/out.vxar"
  same "$src/tree" "$work/restore/tree" "vallix"
  sizeOurs=$(stat -c %s "$work/out.vxar")
  rm -rf "$work/restore" "$work/out.vxar"

  # gpg: symmetric CAMELLIA256 with its own zlib at level 6.
  measure "gpg-write" "$corpus" bash -c 'set -o pipefail; tar -cf - -C "$1" tree | gpg "${@:3}" --symmetric \
    --cipher-algo CAMELLIA256 --compress-algo zlib -z 6 -o "$2"' _ "$src" "$work/out.gpg" \
    "${gpgOptions[@]}"
  restore "gpg-read" "$corpus" bash -c 'set -o pipefail; gpg "${@:3}" -d "$1" | tar -xf - -C "$2"' \
    _ "$work/out.gpg" "$work/restore" "${gpgOptions[@]}"
  same "$src/tree" "$work/restore/tree" "gpg"
  # Ours says done only once the restored bytes are on disk (one syncfs):
  # the same read again, ending as ours does.
  restore "gpg-read-flushed" "$corpus" bash -c 'set -o pipefail; gpg "${@:3}" -d "$1" | tar -xf - -C "$2" &&
    sync -f "$2"' _ "$work/out.gpg" "$work/restore" "${gpgOptions[@]}"
  same "$src/tree" "$work/restore/tree" "gpg, flushed"
  sizeGpg=$(stat -c %s "$work/out.gpg")
  rm -rf "$work/restore" "$work/out.gpg"

  # tar | gzip -6 | openssl enc.
  measure "tar-gzip-openssl-write" "$corpus" bash -c 'set -o pipefail; tar -cf - -C "$1" tree |
    gzip -6 | openssl enc "${@:3}" -out "$2"' _ "$src" "$work/out.tgz.enc" "${sslOptions[@]}"
  restore "tar-gzip-openssl-read" "$corpus" bash -c 'set -o pipefail; openssl enc -d "${@:3}" \
    -in "$1" | gzip -d | tar -xf - -C "$2"' _ "$work/out.tgz.enc" "$work/restore" "${sslOptions[@]}"
  same "$src/tree" "$work/restore/tree" "tar | gzip | openssl"
  sizeSsl=$(stat -c %s "$work/out.tgz.enc")
  rm -rf "$work/restore" "$work/out.tgz.enc"
  rm -rf "$src"

  awk -v c="$corpus" -v a="$sizeOurs" -v b="$sizeGpg" -v d="$sizeSsl" 'BEGIN {
    printf "%s output MiB: vallix %.1f, gpg %.1f, tar|gzip|openssl %.1f\n", c, a / 1048576,
           b / 1048576, d / 1048576 }' >> "$work/sizes"
done

echo
# Wall time on a shared machine counts the others' work too.
echo "load average at the start: $load; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "nproc: $(nproc); threads: the most our process showed while running"
printf '%-24s %-8s %9s %9s %14s %8s %6s\n' "tool" "corpus" "wall s" "CPU s" "peak RSS MiB" "threads" \
  "load"
while read -r name corpus wall cpu rss threads jobLoad; do
  printf '%-24s %-8s %9s %9s %14s %8s %6s\n' "$name" "$corpus" "$wall" "$cpu" "$rss" "$threads" \
    "$jobLoad"
done < "$results"
echo "(peak RSS: vallix alone; for a pipeline, its largest process)"
cat "$work/sizes"
echo
for corpus in "${corpora[@]}"; do
  awk -v c="$corpus" '
    $2 == c { wall[$1] = $3 }
    END {
      if (wall["gpg-write"] > 0 && wall["gpg-read"] > 0 && wall["gpg-read-flushed"] > 0)
        printf "%s: wall time ours / gpg: writer %.2f, reader %.2f (%.2f against its read flushed)\n",
               c, wall["vallix-write"] / wall["gpg-write"], wall["vallix-read"] / wall["gpg-read"],
               wall["vallix-read"] / wall["gpg-read-flushed"]
    }' "$results"
done
if [ "$failed" -ne 0 ]; then
  echo "compare_tools: a job failed or restored something else; the figures above mean nothing" >&2
  exit 1
fi
