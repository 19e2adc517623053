#!/usr/bin/env bash
# Builds and tests everything, stopping at the first failure:
#   1. packages (apt, as root; only what is missing)
#   format: every C++ file as .clang-format has it (clang-format --dry-run)
#   2. native build (g++, wxGTK, benchmarks compiled) and its tests
#   web: the browser page (emscripten, build/wasm) and its tests in chromium,
#        firefox-esr and WebKitGTK (under Xvfb)
#   3. the same with AddressSanitizer + UndefinedBehaviorSanitizer
#   4. every libFuzzer target for a bounded time (clang)
#   5. wxMSW 3.2 for mingw-w64, built once into the cache
#   6. Windows x86-64 build (mingw-w64) and its tests under Wine
#   7. the release packages (scripts/package.sh) installed and checked
#      (scripts/check-package.sh: a fresh Debian 12, the installer under Wine)
# Tests that need a display run under a private Xvfb, one per stage.
#
# Environment:
#   VALLIX_STAGES        stages to run (default "format native web asan fuzz win64 package")
#   VALLIX_JOBS          parallel build jobs (default 2)
#   VALLIX_FUZZ_SECONDS  time per fuzz target (default 60)
#   VALLIX_CACHE         cache for wxMSW and the Wine prefix (~/.cache/vallix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=build-lib.sh
. scripts/build-lib.sh
stages=${VALLIX_STAGES:-format native web asan fuzz win64 package}
jobs=${VALLIX_JOBS:-2}
fuzz_seconds=${VALLIX_FUZZ_SECONDS:-60}
export VALLIX_CACHE=${VALLIX_CACHE:-$HOME/.cache/vallix}

passed=0
failed=0
run_start=$(date +%s)

summary() {
  echo
  echo "total time $(($(date +%s) - run_start)) s"
  echo "$passed passed, $failed failed"
}
on_exit() {
  local rc=$?
  wine_session_stop
  if [ $rc -ne 0 ]; then
    echo
    echo "test.sh: FAILED (exit $rc)"
    summary
  fi
}
trap on_exit EXIT

banner() {
  stage_start=$(date +%s)
  echo
  echo "==== $* ===="
}
done_stage() { echo "---- $1 done in $(($(date +%s) - stage_start)) s"; }

wants() { listed "$1" "$stages"; }

# Runs a build's tests under Xvfb and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  local log=$dir/ctest.log
  # Screenshots of this run only.
  rm -rf "$dir/artifacts"
  mkdir -p "$dir/artifacts"
  local rc=0
  local cmd=(ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@")
  # Under Wine (run_ctest_in_wine=1): one Wine session, its desktop held on
  # the tests' own display (see build-lib.sh).
  if [ "${run_ctest_in_wine:-}" = 1 ]; then
    cmd=(bash -c '. scripts/build-lib.sh; wine_session_start --hold-desktop; rc=0; "$@" || rc=$?
                  wine_session_stop; exit $rc' _ "${cmd[@]}")
  fi
  VALLIX_ARTIFACTS=$root/$dir/artifacts scripts/with-xvfb.sh "${cmd[@]}" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  return $rc
}

mkdir -p build

banner "packages"
scripts/deps.sh native windows gui package package-check web
done_stage packages

if wants format; then
  banner "formatting (clang-format --dry-run -Werror)"
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
  if clang-format --dry-run -Werror "${sources[@]}"; then
    passed=$((passed + 1))
  else
    echo "format: run clang-format -i on the files above"
    failed=$((failed + 1))
    exit 1
  fi
  done_stage format
fi

if wants native; then
  banner "native build and tests (build/native)"
  build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALLIX_BUILD_BENCH=ON
  run_ctest build/native
  # A distributor's build values: the archive tests pass there too, and the
  # frozen archives made with the defaults are skipped, saying so.
  build build/values -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALLIX_BUILD_GUI=OFF \
    -DVALLIX_VERIFIER_TEXT='Chk#02' -DVALLIX_FORMAT_PASSWORD='Fmt#01' -- --target archive_tests
  run_ctest build/values -E '_NOT_BUILT$'
  # The command line without the GUI option: no wx, sfx with the stub files
  # that are there (the Linux stub of the build above).
  build build/cli-only -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALLIX_BUILD_GUI=OFF \
    -DVALLIX_BUILD_TESTS=OFF -- --target vallix
  if scripts/check-cli-only.sh build/cli-only build/native/decryptor/vallix_win; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    exit 1
  fi
  done_stage native
fi

if wants web; then
  banner "browser page (build/wasm) and its tests in chromium, firefox-esr and WebKitGTK"
  build_page build/wasm
  echo "web: page $(stat -c %s build/wasm/web/vallix.html) bytes"
  # The tests restore what the native vallix makes and the other way round,
  # and compare the page's texts with the native build's (page_texts).
  [ -x build/native/cli/vallix ] && [ -x build/native/tests/page_texts ] || build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALLIX_BUILD_BENCH=ON
  # npm ci only when the lock file changed since the last install.
  if ! cmp -s web/tests/package-lock.json web/tests/node_modules/.vallix-lock; then
    (cd web/tests && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.vallix-lock)
  fi
  rm -rf build/wasm/artifacts
  web_rc=0
  # The large-archive memory case at 256 MiB unless asked for more (1024 as the
  # format allows and the release is checked with).
  VALLIX_WEB_LARGE_MIB=${VALLIX_WEB_LARGE_MIB:-256} \
    VALLIX_CLI=$root/build/native/cli/vallix VALLIX_PAGE=$root/build/wasm/web/vallix.html \
    VALLIX_ARTIFACTS=$root/build/wasm/artifacts scripts/with-xvfb.sh node web/tests/run.mjs 2>&1 |
    tee build/wasm/web-tests.log || web_rc=$?
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' build/wasm/web-tests.log | tail -1 || true)
  if [ -n "$line" ]; then
    passed=$((passed + ${line%% passed*}))
    f=${line#*, }
    failed=$((failed + ${f%% failed}))
  fi
  [ $web_rc -eq 0 ] || exit $web_rc
  done_stage web
fi

if wants asan; then
  banner "AddressSanitizer + UndefinedBehaviorSanitizer build and tests (build/asan)"
  # The windows themselves run under Xvfb in the native stage; here the
  # library, the programs' cores and the command line.
  # -O1 and line tables only: what the sanitizers' reports need, built in
  # half the time of -O2 -g.
  build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g1 -DNDEBUG' \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -g1 -DNDEBUG' -DVALLIX_SANITIZE=ON -- --target \
    otf_tests otf_openssl_tests platform_file_tests platform_resource_tests archive_tests texts_tests \
    cli_tests password_wipe_tests decryptor_tests self_extract_tests desktop_session_test
  # GTK and its font stack keep caches until exit; those are not our leaks.
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_ctest build/asan -LE gui -E '_NOT_BUILT$'
  unset LSAN_OPTIONS UBSAN_OPTIONS
  done_stage asan
fi

if wants fuzz; then
  banner "fuzzing, ${fuzz_seconds} s per target (build/fuzz)"
  CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVALLIX_BUILD_FUZZ=ON -DVALLIX_SANITIZE=ON -DVALLIX_BUILD_TESTS=OFF -DVALLIX_BUILD_GUI=OFF -DVALLIX_BUILD_CLI=OFF
  # Every fuzzer that vallix_add_fuzzer declared, with its seed folder.
  mapfile -t targets < <(grep -v '^$' build/fuzz/fuzz-targets.txt)
  export ASAN_OPTIONS="detect_leaks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # Each fuzzer is one thread: $jobs of them run at once, each for its full time.
  running=()
  failed_before=$failed
  reap_fuzzers() {
    local run name status
    for run in "${running[@]}"; do
      name=${run%%:*}
      status=0
      wait "${run#*:}" || status=$?
      if [ $status -eq 0 ]; then
        echo "fuzz: $name"
        grep -E '^(Done|stat::number_of_executed_units)' "build/fuzz/$name.log" || true
        passed=$((passed + 1))
      else
        tail -60 "build/fuzz/$name.log"
        echo "fuzz: $name found a failure; input saved in build/fuzz/findings/$name/"
        failed=$((failed + 1))
      fi
    done
    running=()
    [ "$failed" -eq "$failed_before" ] || exit 1
  }
  for entry in "${targets[@]}"; do
    IFS=$'\t' read -r name exe seeds <<<"$entry"
    work=build/fuzz/corpus/$name
    findings=build/fuzz/findings/$name
    mkdir -p "$work" "$findings"
    echo "fuzz: $name started (seeds: $seeds)"
    # New inputs go to the first (work) folder; the seeds stay untouched.
    "$exe" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$seeds" >"build/fuzz/$name.log" 2>&1 &
    running+=("$name:$!")
    [ ${#running[@]} -lt "$jobs" ] || reap_fuzzers
  done
  reap_fuzzers
  unset ASAN_OPTIONS UBSAN_OPTIONS
  done_stage fuzz
fi

if wants win64; then
  banner "wxMSW 3.2 and libdeflate for mingw-w64 (cache: $VALLIX_CACHE)"
  wx_prefix=$(scripts/wxmsw.sh | tail -1)
  deflate_prefix=$(scripts/libdeflate.sh mingw | tail -1)
  done_stage wxmsw

  banner "Windows x86-64 build and tests under Wine (build/win64)"
  # Line tables only: Wine's backtraces need no more, and full debug
  # information doubles the build's time.
  build build/win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG' \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG' -DVALLIX_WXMSW_PREFIX="$wx_prefix" \
    -DVALLIX_LIBDEFLATE_PREFIX="$deflate_prefix"
  export WINEDEBUG=-all
  WINEPREFIX=$(scripts/wine-prefix.sh)
  export WINEPREFIX
  run_ctest_in_wine=1 run_ctest build/win64
  # The page's check below runs vallix.exe: a session of its own, no windows.
  wine_session_start
  # The page opens a self-extracting .exe that this build makes (the web
  # stage ran before there was one).
  if wants web; then
    win_rc=0
    VALLIX_WIN_CLI=$root/build/win64/cli/vallix.exe VALLIX_PAGE=$root/build/wasm/web/vallix.html \
      VALLIX_CLI=$root/build/native/cli/vallix VALLIX_ARTIFACTS=$root/build/wasm/artifacts \
      scripts/with-xvfb.sh node web/tests/run.mjs 'made by the Windows build' 2>&1 |
      tee build/wasm/web-win-tests.log || win_rc=$?
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' build/wasm/web-win-tests.log | tail -1 || true)
    if [ -n "$line" ]; then
      passed=$((passed + ${line%% passed*}))
      f=${line#*, }
      failed=$((failed + ${f%% failed}))
    fi
    [ $win_rc -eq 0 ] || exit $win_rc
  fi
  wine_session_stop
  unset WINEPREFIX
  done_stage win64
fi

if wants package; then
  banner "release packages (dist/) and their installation"
  VALLIX_JOBS=$jobs scripts/package.sh
  # A second, cold build from another checkout: about 60 s with 4 jobs, 95 s with 2.
  if scripts/check-package.sh deb win64 reproducible; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    exit 1
  fi
  done_stage package
fi

summary
