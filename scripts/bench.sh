#!/usr/bin/env bash
# Builds the benchmarks (Release) into build/bench and runs every one of
# them; each program compares the add-in with its baseline in the same run
# and ends with the ratios, which are printed here again at the end.
#   scripts/bench.sh [benchmark options...]   e.g. --benchmark_filter=merge
# Sizes: YM_BENCH_* environment variables (bench/support/bench_config.h),
# e.g. YM_BENCH_MERGE_ROWS=10000 YM_BENCH_FILES=5000 for a quick run.
# Data goes to build/bench/work unless YM_BENCH_DIR says otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/bench"

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYM_BUILD_BENCH=ON -DYM_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target ym_benchmarks -j "${YM_BENCH_JOBS:-$(nproc)}"

export YM_BENCH_DIR="${YM_BENCH_DIR:-$dir/work}"
mkdir -p "$YM_BENCH_DIR" "$dir/results"
status=0
programs="bench_storage bench_flow bench_merge bench_file_pass"
# Live capture, where it is built (Linux with libbpf); it needs root.
[ -x "$dir/bin/bench_capture" ] && programs="$programs bench_capture"
for program in $programs; do
  echo "== $program"
  if ! "$dir/bin/$program" --benchmark_color=false "$@" | tee "$dir/results/$program.txt"; then
    status=1
  fi
done

echo
echo "== summary (full output in $dir/results)"
for program in $programs; do
  sed -n '/^ratio add-in\/baseline\|^merge peak heap\|^getNetflowApps over\|^reader resident\|^FAILED\|processor time per read\|resident size/p' "$dir/results/$program.txt"
done
exit $status
