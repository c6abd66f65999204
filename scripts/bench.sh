#!/usr/bin/env bash
# Builds the benchmarks (Release) into build/bench and runs every one of
# them; each program compares the add-in with its baseline in the same run
# and ends with the ratios, which are gathered here at the end into one
# table: path, size, the add-in's figure, the baseline's, the ratio and the
# baseline's name.
#
# The convention every benchmark program follows (bench/support/
# ratio_report.h prints it for comparisons recorded with recordRatio and
# addRatioLine): after its runs a program prints one line per comparison,
#   ratio add-in/baseline <path> @ <size>: <ratio>x (<add-in> vs <baseline>, baseline: <name>)[; anything]
# with no ':' or " @ " inside <path>, <size> and <name>, and no ',' inside
# the two figures. Other lines (notes, "FAILED: ...") are shown as they are.
#   scripts/bench.sh [benchmark options...]   e.g. --benchmark_filter=merge
# Sizes: YM_BENCH_* environment variables (bench/support/bench_config.h),
# e.g. YM_BENCH_MERGE_ROWS=10000 YM_BENCH_FILES=5000 for a quick run.
# Data goes to build/bench/work unless YM_BENCH_DIR says otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/bench"

bash "$top/scripts/setup.sh" --tests
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYM_BUILD_BENCH=ON -DYM_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target ym_benchmarks -j "${YM_BENCH_JOBS:-${YM_JOBS:-$(nproc)}}"

export YM_BENCH_DIR="${YM_BENCH_DIR:-$dir/work}"
mkdir -p "$YM_BENCH_DIR" "$dir/results"
status=0
programs="bench_storage bench_flow bench_merge bench_file_pass bench_query"
# Live capture, where it is built (Linux with libbpf); it needs root.
[ -x "$dir/bin/bench_capture" ] && programs="$programs bench_capture"
[ -x "$dir/bin/bench_reader_load" ] && programs="$programs bench_reader_load"
[ -x "$dir/bin/bench_names" ] && programs="$programs bench_names"
for program in $programs; do
  echo "== $program"
  if ! "$dir/bin/$program" --benchmark_color=false "$@" | tee "$dir/results/$program.txt"; then
    status=1
  fi
done

echo
echo "== notes and failures (full output in $dir/results)"
for program in $programs; do
  grep -v '^ratio add-in/baseline ' "$dir/results/$program.txt" |
    sed -n '/^merge peak heap\|^getNetflowApps over\|^getDomainSummary from\|^reader \|^FAILED\|processor time per read\|resident size\|^short connections/p'
done

echo
echo "== ratios add-in / baseline"
for program in $programs; do
  sed -n 's/^ratio add-in\/baseline //p' "$dir/results/$program.txt"
done | awk '
  function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
  {
    at = index($0, " @ "); path = substr($0, 1, at - 1); rest = substr($0, at + 3)
    colon = index(rest, ": "); size = substr(rest, 1, colon - 1); rest = substr(rest, colon + 2)
    paren = index(rest, " ("); ratio = substr(rest, 1, paren - 1); rest = substr(rest, paren + 2)
    vs = index(rest, " vs "); addin = substr(rest, 1, vs - 1); rest = substr(rest, vs + 4)
    comma = index(rest, ", baseline: "); base = substr(rest, 1, comma - 1); rest = substr(rest, comma + 12)
    shut = index(rest, ")"); name = substr(rest, 1, shut - 1)
    n++; P[n] = trim(path); S[n] = trim(size); A[n] = trim(addin); B[n] = trim(base); R[n] = trim(ratio); N[n] = trim(name)
  }
  END {
    printf "| %s | %s | %s | %s | %s | %s |\n", "path", "size", "add-in", "baseline", "ratio", "baseline name"
    printf "|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++) printf "| %s | %s | %s | %s | %s | %s |\n", P[i], S[i], A[i], B[i], R[i], N[i]
  }'
exit $status
