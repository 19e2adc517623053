#!/usr/bin/env bash
# Whole jobs against the machine's bound and against peer tools, at 2 and at
# 4 cores, on generated trees (archive_bench --corpus: text-like and random
# data, 2,000 small files and two large ones; or archive_bench
# --small-corpus: 20,000 files of 1-64 KB in 400 folders):
#   vallix encrypt / vallix decrypt          (threads: one per core it may use)
#   tar | gpg --symmetric CAMELLIA256, zlib -z 6 and gpg -d | tar -x   (1 thread)
#   7-Zip: zip, deflate, AES-256, -mmt=N    and its extraction, -mmt=N
#   tar | pigz -6 -p N | openssl enc -camellia-256-cbc -pbkdf2 and back
#                                                   (pigz -d -p N, openssl 1)
# Each job runs under `taskset -c 0-(N-1)`; every writer ends with
# `sync -f` of its output and every reader with `sync -f` of the restored
# tree (ours flushes itself as well), so each wall time ends with the bytes
# on disk. Before the jobs of a corpus, `archive_bench --floors` measures
# each stage on one core and derives the bound for N cores (its model is
# printed with it). The jobs run interleaved, REPS rounds of every tool at
# both core counts; the table gives medians and each one's ratio to the
# bound. Every restored tree is compared with its source, so a broken run is
# not reported as a fast one.
#
#   bench/compare_tools.sh [WORK-FOLDER] [MiB ...]
#     WORK-FOLDER  default $TMPDIR, else /tmp; a private folder is made in it
#                  and removed at the end
#     MiB          corpus sizes, default small 100 1024; "small" is the
#                  small-file corpus
#   BUILD=build/native   the build folder (vallix, archive_bench)
#   REPS=3               rounds;  CORES="2 4"  core counts
# Needs GNU time, gpg, 7-Zip and pigz: scripts/deps.sh bench
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build/native}"
vallix="$build/cli/vallix"
generator="$build/bench/archive_bench"
reps="${REPS:-3}"
read -r -a cores <<< "${CORES:-2 4}"
for tool in "$vallix" "$generator"; do
  [ -x "$tool" ] || { echo "compare_tools: $tool is not built" >&2; exit 2; }
done
for tool in gpg gpgconf tar 7zz pigz openssl taskset diff; do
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

# The password reaches the tools through a file only it and we can read;
# 7-Zip's extraction takes it on its command line only (a throwaway one).
pass="$work/password"
( umask 077; printf 'bench-password-%s\n' "$RANDOM$RANDOM" > "$pass" )

results="$work/results"  # tool job corpus cores wall load
: > "$results"
failed=0
loads=()

# timed TOOL JOB CORPUS N COMMAND...: COMMAND on cores 0..N-1, its wall time
# appended to the results with the one-minute load as it starts.
timed() {
  local tool="$1" job="$2" corpus="$3" n="$4"
  shift 4
  sync  # the previous job's dirty pages are not this job's
  local load start end
  load="$(cut -d' ' -f1 /proc/loadavg)"
  loads+=("$load")
  start="$(date +%s.%N)"
  if ! taskset -c "0-$((n - 1))" "$@"; then
    echo "compare_tools: $tool $job on $corpus at $n cores failed" >&2
    failed=1
  fi
  end="$(date +%s.%N)"
  awk -v t="$tool" -v j="$job" -v c="$corpus" -v n="$n" -v s="$start" -v e="$end" -v l="$load" \
    'BEGIN { printf "%s %s %s %s %.3f %s\n", t, j, c, n, e - s, l }' >> "$results"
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

# round CORPUS SRC N: every tool's write and read once at N cores.
round() {
  local corpus="$1" src="$2" n="$3" out="$work/restore"
  rm -rf "$out" "$work"/out.*
  timed vallix write "$corpus" "$n" bash -c '"$1" encrypt -q --overwrite replace --password-file "$2" \
    -o "$3" "$4" && sync -f "$3"' _ "$vallix" "$pass" "$work/out.vxar" "$src/tree"
  mkdir "$out"
  timed vallix read "$corpus" "$n" bash -c '"$1" decrypt -q --overwrite replace --password-file "$2" \
    -C "$3" "$4" && sync -f "$3"' _ "$vallix" "$pass" "$out" "$work/out.vxar"
  same "$src/tree" "$out/tree" vallix
  rm -rf "$out"

  timed gpg write "$corpus" "$n" bash -c 'set -o pipefail; tar -cf - -C "$1" tree | gpg "${@:3}" \
    --symmetric --cipher-algo CAMELLIA256 --compress-algo zlib -z 6 -o "$2" && sync -f "$2"' \
    _ "$src" "$work/out.gpg" "${gpgOptions[@]}"
  mkdir "$out"
  timed gpg read "$corpus" "$n" bash -c 'set -o pipefail; gpg "${@:3}" -d "$1" | tar -xf - -C "$2" &&
    sync -f "$2"' _ "$work/out.gpg" "$out" "${gpgOptions[@]}"
  same "$src/tree" "$out/tree" gpg
  rm -rf "$out"

  timed 7zip write "$corpus" "$n" bash -c 'cd "$1" && 7zz a -bd -bso0 -tzip -mm=Deflate -mx=5 \
    -mem=AES256 -mmt="$3" -p"$(cat "$4")" "$2" tree && sync -f "$2"' \
    _ "$src" "$work/out.zip" "$n" "$pass"
  mkdir "$out"
  timed 7zip read "$corpus" "$n" bash -c '7zz x -bd -bso0 -y -mmt="$3" -p"$(cat "$4")" -o"$2" "$1" &&
    sync -f "$2"' _ "$work/out.zip" "$out" "$n" "$pass"
  same "$src/tree" "$out/tree" 7-Zip
  rm -rf "$out"

  timed pigz write "$corpus" "$n" bash -c 'set -o pipefail; tar -cf - -C "$1" tree | pigz -6 -p "$3" |
    openssl enc "${@:4}" -out "$2" && sync -f "$2"' _ "$src" "$work/out.tgz.enc" "$n" "${sslOptions[@]}"
  mkdir "$out"
  timed pigz read "$corpus" "$n" bash -c 'set -o pipefail; openssl enc -d "${@:4}" -in "$1" |
    pigz -d -p "$3" | tar -xf - -C "$2" && sync -f "$2"' \
    _ "$work/out.tgz.enc" "$out" "$n" "${sslOptions[@]}"
  same "$src/tree" "$out/tree" "tar | pigz | openssl"
  rm -rf "$out"
  for f in vxar gpg zip tgz.enc; do
    echo "$corpus $f $(stat -c %s "$work/out.$f")"
  done >> "$work/sizes.$n"
}

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "CPU flags used: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
  grep -xE 'aes|vaes|gfni|avx2|avx512f|avx512bw|avx512vl|ssse3|sse4_2|pclmulqdq' | tr '\n' ' ')"
echo "nproc: $(nproc); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "threads: vallix one per core of its affinity (N); gpg 1; 7-Zip -mmt=N;" \
  "pigz -p N (its inflate is one thread with helpers), openssl 1"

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
  sync
  echo
  echo "== $corpus: stage floors and the bound"
  "$generator" --floors "$src/tree" "${cores[@]}" | tee "$work/floors.$corpus"
  echo "running the jobs on $corpus ..."
  for ((r = 1; r <= reps; r++)); do
    for n in "${cores[@]}"; do
      round "$corpus" "$src" "$n"
    done
  done
  rm -rf "$src" "$work"/out.*
done

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); one-minute load as each job" \
  "started: $(printf '%s\n' "${loads[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    printf "min %s, median %s, max %s", v[1], v[int((NR + 1) / 2)], v[NR] }')"
# median_of TOOL JOB CORPUS N: the median wall time of those runs.
median_of() {
  awk -v t="$1" -v j="$2" -v c="$3" -v n="$4" '$1 == t && $2 == j && $3 == c && $4 == n { print $5 }' \
    "$results" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "wall seconds, median of $reps rounds (interleaved); (x) = ratio to the bound"
for corpus in "${corpora[@]}"; do
  for job in write read; do
    for n in "${cores[@]}"; do
      bound="$(awk -v j="$job" -v n="$n" '$1 == "bound" && $2 == j && $3 == n { print $4 }' \
        "$work/floors.$corpus")"
      line="$(printf '%-9s %-5s %d cores  bound %7.3f' "$corpus" "$job" "$n" "$bound")"
      for tool in vallix gpg 7zip pigz; do
        line+="$(awk -v t="$tool" -v m="$(median_of "$tool" "$job" "$corpus" "$n")" -v b="$bound" \
          'BEGIN { printf "  %s %7.3f (%5.2fx)", t, m, m / b }')"
      done
      echo "$line"
    done
  done
done
if [ ${#cores[@]} -eq 2 ]; then
  echo "vallix's reader at ${cores[1]} cores against ${cores[0]} (median wall):"
  for corpus in "${corpora[@]}"; do
    awk -v c="$corpus" -v a="$(median_of vallix read "$corpus" "${cores[0]}")" \
      -v b="$(median_of vallix read "$corpus" "${cores[1]}")" \
      'BEGIN { printf "  %s: %.2fx faster\n", c, a / b }'
  done
fi
echo "output bytes (last round at ${cores[0]} cores):"
awk '{ printf "  %s %s %d\n", $1, $2, $3 }' "$work/sizes.${cores[0]}" | sort -u -k1,2 | tail -n 100
cp "$results" "${RESULTS_COPY:-/dev/null}" 2> /dev/null || true
if [ "$failed" -ne 0 ]; then
  echo "compare_tools: a job failed or restored something else; the figures above mean nothing" >&2
  exit 1
fi
