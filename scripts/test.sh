#!/usr/bin/env bash
# Builds everything and runs every test suite: a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build on Linux, each fuzz
# target for a bounded time, then the 32-bit Windows build under Wine.
#   scripts/test.sh                      everything
#   YM_FUZZ_SECONDS=0 scripts/test.sh    without the fuzzing
#   YM_WINDOWS=0 scripts/test.sh         without the Windows build
#   YM_JOBS=N scripts/test.sh             N build jobs and tests at once (default: one per core)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh --tests

jobs=${YM_JOBS:-$(nproc)}
export YM_JOBS=$jobs
passed=0
failed=0
run_suite() {
  local dir=$1; shift
  echo "== build $dir"
  bash scripts/build.sh "$dir" "$@"
  echo "== test $dir"
  local log="$dir/ctest-summary.log"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 | tee "$log" || status=$?
  add_counts "$log"
  return $status
}
# Adds the counts of ctest's closing line in a log to the totals.
add_counts() {
  local line total bad
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$1" | tail -n 1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
}

run_suite build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYM_BUILD_TESTS=ON

# OpenSSL keeps a per-thread error state that it frees when the thread ends;
# the task queue's worker is still running when the process exits.
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"
# The leak checker's tracer dereferences the dynamic TLS blocks it records
# through __tls_get_addr and crashes on some of them at exit (the modules
# here are loaded at run time and have thread-local data). Without that
# record it still scans every thread's static TLS, stacks and registers; a
# pointer kept only in dynamic TLS would show as a leak, never hide one.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export YM_SANITIZED=1
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DYM_SANITIZE=address,undefined -DYM_BUILD_TESTS=ON

fuzz_seconds=${YM_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

if [ "${YM_WINDOWS:-1}" != 0 ]; then
  echo "== build and test build/win32 (32-bit Windows, under Wine)"
  unset LSAN_OPTIONS ASAN_OPTIONS UBSAN_OPTIONS YM_SANITIZED
  mkdir -p build/win32
  status=0
  bash scripts/windows-test.sh build/win32 | tee build/win32/ctest-summary.log || status=$?
  add_counts build/win32/ctest-summary.log
  [ "$status" = 0 ] || exit "$status"
  echo "== a database written on one platform opens on the other"
  bash scripts/windows-crosscheck.sh build/plain build/win32
fi

echo "tests: $passed passed, $failed failed"
