#!/usr/bin/env bash
# Cross-builds everything for 32-bit Windows and runs every test suite under
# Wine, in a Wine prefix of its own inside the build tree.
#   scripts/windows-test.sh [DIR] [ctest options...]     (DIR: build-win32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-win32}
[ $# -gt 0 ] && shift
bash "$top/scripts/windows-setup.sh" --wine
bash "$top/scripts/windows-build.sh" "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The loader's refusal writes its text to standard error instead of waiting
# for somebody to close a message box.
export YM_NO_MESSAGE_BOX=1
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# One wineserver for the whole run rather than one started per program:
# an order of magnitude faster. Its output is detached so that it never
# holds the caller's pipes open.
wineserver --persistent </dev/null >/dev/null 2>&1 || true
# The first program of a session starts Wine's own services, which outlive
# it and keep its standard streams open; started here they hold /dev/null
# rather than the pipe of the first test, which CTest would wait on.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

jobs=${YM_JOBS:-$(nproc)}
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@" || status=$?
wineserver --kill || true
exit $status
