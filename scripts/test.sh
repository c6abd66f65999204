#!/usr/bin/env bash
# Builds everything and runs every test suite twice, a plain build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then runs each fuzz
# target for a bounded time.
#   scripts/test.sh            everything
#   YM_FUZZ_SECONDS=0 scripts/test.sh   skip the fuzzing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

jobs=$(nproc)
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
  local line total bad
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  return $status
}

run_suite build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo

# OpenSSL keeps a per-thread error state that it frees when the thread ends;
# the task queue's worker is still running when the process exits.
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export YM_SANITIZED=1
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DYM_SANITIZE=address,undefined

fuzz_seconds=${YM_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi

echo "tests: $passed passed, $failed failed"
