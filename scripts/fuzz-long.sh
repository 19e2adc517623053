#!/usr/bin/env bash
# Every libFuzzer target for hours, before a release: all of them at once,
# the cores shared out among them (libFuzzer's -fork jobs), each growing a
# corpus that stays in the cache for the next run. A failure does not stop
# the run: its input is kept and counted. Ends with one line per target:
# executions, coverage (edges), corpus size and failures.
#
#   scripts/fuzz-long.sh [HOURS]     (default 4; fractions allowed: 0.25)
#
# Environment:
#   VALLIX_FUZZ_CORES    cores to use (default: every one the process may use)
#   VALLIX_FUZZ_TARGETS  targets to run, by name (default: all of them)
#   VALLIX_FUZZ_SECONDS  the time per target in seconds, instead of HOURS
#   VALLIX_JOBS          build jobs (default 2)
#   VALLIX_CACHE         the corpora live in $VALLIX_CACHE/fuzz-corpus/<target>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=build-lib.sh
. scripts/build-lib.sh
jobs=${VALLIX_JOBS:-2}
cache=${VALLIX_CACHE:-$HOME/.cache/vallix}
cores=${VALLIX_FUZZ_CORES:-$(nproc)}
seconds=${VALLIX_FUZZ_SECONDS:-$(awk -v h="${1:-4}" 'BEGIN { printf "%d", h * 3600 }')}

mkdir -p build
CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVALLIX_BUILD_FUZZ=ON -DVALLIX_SANITIZE=ON -DVALLIX_BUILD_TESTS=OFF -DVALLIX_BUILD_GUI=OFF -DVALLIX_BUILD_CLI=OFF

mapfile -t all < <(grep -v '^$' build/fuzz/fuzz-targets.txt)
targets=()
for entry in "${all[@]}"; do
  name=${entry%%$'\t'*}
  if [ -z "${VALLIX_FUZZ_TARGETS:-}" ] || listed "$name" "$VALLIX_FUZZ_TARGETS"; then
    targets+=("$entry")
  fi
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-long: no target named ${VALLIX_FUZZ_TARGETS:-}" >&2; exit 1; }
# At least one job per target; the cores left over go to the first ones.
per=$((cores / ${#targets[@]}))
extra=$((cores % ${#targets[@]}))
[ "$per" -ge 1 ] || { per=1; extra=0; }

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
logs=build/fuzz/long
mkdir -p "$logs"
echo "fuzz-long: ${#targets[@]} targets, $cores cores, $seconds s each"
pids=()
for i in "${!targets[@]}"; do
  IFS=$'\t' read -r name exe seeds <<<"${targets[$i]}"
  forks=$per
  [ "$i" -ge "$extra" ] || forks=$((per + 1))
  corpus=$cache/fuzz-corpus/$name
  findings=$logs/findings/$name
  mkdir -p "$corpus" "$findings"
  echo "fuzz-long: $name, $forks jobs, corpus $corpus ($(find "$corpus" -type f | wc -l) inputs)"
  # New inputs go to the first (cached) folder; the seeds stay untouched.
  "$exe" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$findings/" \
    "$corpus" "$seeds" >"$logs/$name.log" 2>&1 &
  pids+=("$!")
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

echo
printf '%-18s %14s %10s %8s %9s\n' target executions coverage corpus failures
for entry in "${targets[@]}"; do
  IFS=$'\t' read -r name _ _ <<<"$entry"
  # The fork driver's last line: "#<executions>: cov: <edges> ft: ... corp: <n> ...".
  last=$(grep -E '^#[0-9]+: cov: ' "$logs/$name.log" | tail -1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$last")
  inputs=$(find "$cache/fuzz-corpus/$name" -type f | wc -l)
  found=$(find "$logs/findings/$name" -type f | wc -l)
  [ "$found" -eq 0 ] || status=1
  printf '%-18s %14s %10s %8s %9s\n' "$name" "${runs:-?}" "${cov:-?}" "$inputs" "$found"
done
[ $status -eq 0 ] || echo "fuzz-long: failures kept in $logs/findings/ (see $logs/<target>.log)"
exit $status
