#!/usr/bin/env bash
# Runs a test program of a sanitized build for CTest.
#
# LeakSanitizer's own stop-the-world tracer now and then dies with SIGSEGV
# while a process ends ("Tracer caught signal 11 ... LeakSanitizer has
# encountered a fatal error"): the tool crashed, no leak was found or
# reported. When that happened in the test program or in a program it ran
# (the host program in the end-to-end suites), the program is run once more
# and the second run's outcome counts; the log says so. A leak report
# ("detected memory leaks"), any other failure, and a second crash stand as
# they are.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$out" &&
   grep -q '^Tracer caught signal' "$out" && ! grep -q 'detected memory leaks' "$out"; then
  echo "lsan-retry: LeakSanitizer's tracer crashed at a process's end; running the program once more"
  "$@"
  status=$?
fi
exit "$status"
