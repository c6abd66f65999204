#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest (the cross-build's emulator).
#
# Wine 8.0 now and then dies with SIGSEGV in its own code while a process
# ends: a thread of Wine's being torn down takes a signal after its thread
# data is gone. The program's work is over by then. A test program that
# reported every test passed and then died that way is run once more, and
# the second run's outcome counts; the log says so. Any other failure, and
# a second crash, stand as they are.
set -u
wine=${YM_WINE:-wine}
sigsegv=$((128 + 11))
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$wine" "$@" | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -eq "$sigsegv" ] && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  echo "wine-run: Wine ended with SIGSEGV after every test had passed; running the program once more"
  "$wine" "$@"
  status=$?
fi
exit "$status"
