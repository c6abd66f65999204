// Deterministic benchmark data: the same call always gives the same rows.
//
// Batch `k` of `n` rows draws its connection keys from k * n / 2 onwards, so
// half of a batch's keys were seen by the batch before it (the upserts then
// refresh a row) and half are new (they insert one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/models.h"
#include "ymnetflow/ymnetflowdata.h"

namespace ymbench {

inline constexpr size_t kApps = 50;
inline constexpr uint64_t kRowTime = 1'700'000'000'000;  // a fixed stored time

std::string appIdOf(size_t app);
// "10.x.y.z" for key `key`: unique per key up to 2^24 keys.
std::string remoteIpOf(size_t key);

std::vector<ymnetflowaction::NetflowActionModel> netflowBatch(size_t k, size_t n);
std::vector<ymnetflowaction::AppPortModel> appPortBatch(size_t k, size_t n);
std::vector<ymnetflowaction::DomainZoneModel> domainZoneBatch(size_t k, size_t n);
// Published increments with the same keys as the batches above.
std::vector<RealtimeFlowInc> incrementBatch(size_t k, size_t n);
// `n` increments as the producer publishes them: one JSON array text.
std::string publishedList(size_t n);
// Batch `k` of `n` increments (incrementBatch) as the published text.
std::string publishedBatch(size_t k, size_t n);

}  // namespace ymbench
