#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what building and
# running need, builds the host program and the modules it loads (no test
# programs) and runs the demo session. Arguments go to the demo
# (--seconds N, --json, --home DIR). YM_JOBS=N limits the build's jobs.
#   bash scripts/demo.sh [demo options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A tree made here leaves the tests out; one that has them keeps them
# (scripts/test.sh turns them on).
[ -f build/plain/CMakeCache.txt ] || options+=(-DYM_BUILD_TESTS=OFF)
YM_TARGETS=netflow-host bash scripts/build.sh build/plain "${options[@]}"
exec build/plain/bin/netflow-host demo "$@"
