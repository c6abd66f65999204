// Sizes of the benchmark data, each overridable by an environment variable
// so that a quick local run can use small inputs:
//   YM_BENCH_BATCH_ROWS   rows (or records, or increments) per batch   1000
//   YM_BENCH_BATCHES      batches written per measured run               20
//   YM_BENCH_LARGE_LIST   increments of the large published list      20000
//   YM_BENCH_MERGE_ROWS   detail rows of the merge window            100000
//   YM_BENCH_MERGE_APPS   applications among them                        50
//   YM_BENCH_MERGE_DOMAINS  remote names among them                    2000
//   YM_BENCH_MIX_ROWS     detail rows of the realistic mix's window 1000000
//   YM_BENCH_MIX_WEEK_DOMAIN_ROWS  domain aggregates an hour of the
//                         week beside it                              2000
//   YM_BENCH_FILES        files of the generated tree                100000
//   YM_BENCH_QUERY_ROWS   detail rows of the smaller query table     100000
//   YM_BENCH_QUERY_LARGE_ROWS  detail rows of the larger one        1000000
//   YM_BENCH_REPETITIONS  measured runs per benchmark                     5
#pragma once

#include <cstddef>

namespace ymbench {

// The positive number in the environment variable `name`, else `fallback`.
size_t sizeFromEnv(const char* name, size_t fallback);

inline size_t batchRows() { return sizeFromEnv("YM_BENCH_BATCH_ROWS", 1000); }
inline size_t batchCount() { return sizeFromEnv("YM_BENCH_BATCHES", 20); }
inline size_t largeListSize() { return sizeFromEnv("YM_BENCH_LARGE_LIST", 20000); }
inline size_t mergeRows() { return sizeFromEnv("YM_BENCH_MERGE_ROWS", 100000); }
inline size_t mergeApps() { return sizeFromEnv("YM_BENCH_MERGE_APPS", 50); }
inline size_t mergeDomains() { return sizeFromEnv("YM_BENCH_MERGE_DOMAINS", 2000); }
inline size_t mixRows() { return sizeFromEnv("YM_BENCH_MIX_ROWS", 1000000); }
inline size_t mixWeekDomainRows() { return sizeFromEnv("YM_BENCH_MIX_WEEK_DOMAIN_ROWS", 2000); }
inline size_t treeFiles() { return sizeFromEnv("YM_BENCH_FILES", 100000); }
inline size_t queryRows() { return sizeFromEnv("YM_BENCH_QUERY_ROWS", 100000); }
inline size_t largeQueryRows() { return sizeFromEnv("YM_BENCH_QUERY_LARGE_ROWS", 1000000); }
inline int repetitions() { return static_cast<int>(sizeFromEnv("YM_BENCH_REPETITIONS", 5)); }

}  // namespace ymbench
