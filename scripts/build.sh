#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh DIR [cmake options...]
#   YM_JOBS=N scripts/build.sh ...         N jobs at once (default: one per core)
#   YM_TARGETS="netflow-host" scripts/...  only these targets and what they need
# -DYM_BUILD_TESTS=OFF leaves the test programs out (and needs none of the
# test packages).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: build.sh DIR [cmake options]}
shift
jobs=${YM_JOBS:-$(nproc)}
targets=()
for target in ${YM_TARGETS:-}; do targets+=(--target "$target"); done
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
