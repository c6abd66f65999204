#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each for
# the given number of seconds, starting from a copy of its seed corpus (the
# checked-in seeds stay as they are). Exits non-zero on the first crash;
# the reproducer is left in build/fuzz/artifacts/. A dictionary beside a
# seed folder (tests/fuzz/corpus/NAME.dict) is passed along.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh SECONDS}
dir=${YM_FUZZ_DIR:-"$top/build/fuzz"}  # YM_FUZZ_DIR: another build tree

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DYM_BUILD_FUZZ=ON >/dev/null
list="$dir/fuzz_targets.txt"
[[ -s "$list" ]] || { echo "fuzz.sh: no fuzz targets configured (is clang the compiler?)" >&2; exit 1; }

mapfile -t targets < <(cut -d' ' -f1 "$list")
cmake --build "$dir" -j "${YM_JOBS:-$(nproc)}" --target "${targets[@]}"

mkdir -p "$dir/artifacts"
while read -r name seeds; do
  [[ -n "$name" ]] || continue
  work="$dir/corpus/$name"
  mkdir -p "$work"
  [[ -d "$seeds" ]] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  dict=()
  [[ -f "$seeds.dict" ]] && dict=(-dict="$seeds.dict")
  echo "== fuzz $name for ${seconds}s"
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$dir/artifacts/$name-" -print_final_stats=1 "${dict[@]}" "$work"
done < "$list"
