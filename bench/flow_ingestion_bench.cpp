// One batch of published increments from the reader's records to stored
// rows (ingestBatch: zones, three lock periods, three transactions) against
// the baseline's three hand-written writes of the same rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "baseline/baseline_writes.h"
#include "flow_ingestion.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/bench_folder.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "support/user_scene.h"
#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ymapps_control.h"

namespace ymbench {
namespace {

using ymnetflowaction::IngestionRows;
using ymnetflowaction::YmAppNetflowAction;

const bool kRatio = registerRatio({"ingestBatch of 1000 increments vs baseline writes", "addin/ingestBatch",
                                   "baseline/ingestionWrites", 0});

// The zones the geolocation stand-in gives the generated addresses.
void placeAddresses() {
  ymapps_ctl_clearGeo();
  ymapps_ctl_addGeo("10.", 1, "美国", "California");
  ymapps_ctl_addGeo("10.0.", 1, "中国", "广东");
  ymapps_ctl_addGeo("10.1.", 0, "", "");
}

std::vector<std::vector<RealtimeFlowInc>> incrementBatches() {
  std::vector<std::vector<RealtimeFlowInc>> all;
  for (size_t k = 0; k < batchCount(); ++k) all.push_back(incrementBatch(k, batchRows()));
  return all;
}

void addinIngest(benchmark::State& state) {
  placeAddresses();
  const auto batches = incrementBatches();
  UserScene scene("ingest");
  auto facade = std::make_unique<YmAppNetflowAction>(scene.userId());
  facade->db().selectNetflowAppIds(0, 1);  // opened before the measurement, as on a running add-in
  size_t k = 0;
  for (auto _ : state) ymnetflowaction::ingestBatch(batches[k++ % batches.size()], *facade);
  state.SetItemsProcessed(static_cast<int64_t>(k * batchRows()));
}

void baselineIngest(benchmark::State& state) {
  placeAddresses();
  auto getGeo = &GetIPGeo;
  const int32_t bias = ym::os::env().timeZoneBiasMinutes();
  const uint64_t now = static_cast<uint64_t>(Ym::nowMs());
  std::vector<IngestionRows> batches;
  for (const auto& increments : incrementBatches()) {
    batches.push_back(ymnetflowaction::buildIngestionRows(increments, getGeo(), bias, now));
  }
  const std::string path = (freshFolder("ym-bench-ingest-baseline") / "netflow.dat").string();
  {
    ymnetflowaction::NetworkActionDB schema(ym::os::fromUtf8(path), kBenchKey);
    schema.selectNetflowAppIds(0, 1);
  }
  KeyedConnection db(path, kBenchKey);
  size_t k = 0;
  for (auto _ : state) {
    const IngestionRows& rows = batches[k++ % batches.size()];
    baseline::insertNetflows(db, rows.netflows);
    baseline::upsertAppPorts(db, rows.appPorts);
    baseline::upsertDomainZones(db, rows.domainZones);
  }
  state.SetItemsProcessed(static_cast<int64_t>(k * batchRows()));
}

const bool kRegistered = [] {
  for (auto [name, fn] : {std::pair{"addin/ingestBatch", &addinIngest},
                          std::pair{"baseline/ingestionWrites", &baselineIngest}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(static_cast<benchmark::IterationCount>(batchCount()))
        ->Repetitions(repetitions())
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace ymbench
