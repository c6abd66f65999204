// The detail rows of a busy machine, as the ingestion stores them, and a
// week of the merge's aggregates to lie beside them.
//
// 200 applications of very different weight (application a carries a share
// proportional to 1 / (a + 1): the heaviest about a sixth of all rows),
// each talking to its own set of remote addresses out of a pool of 5,000
// (application a to ceil(472 / sqrt(a + 1)) of them, about 13,250 pairs in
// all). Every connection has a key of its own (its local port and link
// time) and is seen in four increments a second apart; one stored time per
// batch of `kMixBatch` rows, one batch a second. The same row index always
// gives the same row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/models.h"

namespace ymbench {

inline constexpr size_t kMixApps = 200;
inline constexpr size_t kMixDomainPool = 5000;
inline constexpr size_t kMixBatch = 1000;         // rows stored at one time
inline constexpr uint64_t kMixBatchMs = 1000;     // between two batches
inline constexpr size_t kMixHeaviestApp = 0;

std::string mixAppId(size_t app);
// How many remote addresses application `app` talks to, and its j-th.
size_t mixDomainsOf(size_t app);
std::string mixDomainOf(size_t app, size_t j);

// Row `i` of detail rows whose first batch is stored at `start`.
ymnetflowaction::NetflowActionModel mixRow(size_t i, uint64_t start);
// Where the batch after the last of `rows` rows from `start` would be
// stored: a window ending there holds every row, and none at its last
// millisecond.
uint64_t mixEnd(size_t rows, uint64_t start);

// The week of hourly aggregates before `end`: for each of its 168 hours one
// row per application and `domainRowsPerHour` domain rows (pairs taken in
// turn from the applications' sets), stamped with the hour's last
// millisecond, as the merge writes them.
struct MixAggregates {
  std::vector<ymnetflowaction::AppActionModel> apps;
  std::vector<ymnetflowaction::DomainActionModel> domains;
};
MixAggregates mixWeekOfAggregates(uint64_t end, size_t domainRowsPerHour);

}  // namespace ymbench
