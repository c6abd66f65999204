#!/usr/bin/env bash
# Cross-builds everything for 32-bit Windows: the add-in DLL, the stand-in
# DLLs, netflow-host.exe and every test program.
#   scripts/windows-build.sh [DIR] [cmake options...]     (DIR: build-win32)
#
# GoogleTest is cross-built once from /usr/src/googletest into DIR/deps;
# the engine's sources come from .cache/, which the setup scripts fill once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-win32}
[ $# -gt 0 ] && shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
toolchain="$top/cmake/toolchain-mingw32.cmake"
jobs=${YM_JOBS:-$(nproc)}
prefix="$dir/deps/prefix"
bash "$top/scripts/windows-setup.sh"

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== cross-building GoogleTest"
  cmake -S /usr/src/googletest -B "$dir/deps/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$dir/deps/googletest" -j "$jobs" >/dev/null
  cmake --install "$dir/deps/googletest" >/dev/null
fi

cmake -S "$top" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=${YM_BUILD_TYPE:-RelWithDebInfo} \
  -DGTest_DIR="$prefix/lib/cmake/GTest" \
  -Dnlohmann_json_DIR="$top/cmake/cross" \
  "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
