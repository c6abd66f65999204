// One batch of published increments from the reader's records to stored
// rows (ingestBatch: zones, three lock periods, three transactions) against
// the baseline's three hand-written writes of the same rows, each into a
// database of its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "baseline/baseline_writes.h"
#include "tasks/flow_ingestion.h"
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

// The zones the geolocation stand-in gives the generated addresses.
void placeAddresses() {
  ymapps_ctl_clearGeo();
  ymapps_ctl_addGeo("10.", 1, "美国", "California");
  ymapps_ctl_addGeo("10.0.", 1, "中国", "广东");
  ymapps_ctl_addGeo("10.1.", 0, "", "");
}

std::string freshBaselineDatabase() {
  const std::string path = (freshFolder("ym-bench-ingest-baseline") / "netflow.dat").string();
  ymnetflowaction::NetworkActionDB schema(ym::os::fromUtf8(path), kBenchKey);
  schema.selectNetflowAppIds(0, 1);
  return path;
}

void ingestionPair(benchmark::State& state) {
  placeAddresses();
  std::vector<std::vector<RealtimeFlowInc>> increments;
  std::vector<IngestionRows> rows;
  const int32_t bias = ym::os::env().timeZoneBiasMinutes();
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());
  for (size_t k = 0; k < batchCount(); ++k) {
    increments.push_back(incrementBatch(k, batchRows()));
    rows.push_back(ymnetflowaction::buildIngestionRows(increments.back(), GetIPGeo(), bias, now));
  }

  UserScene scene("ingest");
  auto facade = std::make_unique<YmAppNetflowAction>(scene.userId());
  facade->addinDatabase().selectNetflowAppIds(0, 1);  // opened before the measurement, as on a running add-in
  KeyedConnection db(freshBaselineDatabase(), kBenchKey);

  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  for (auto _ : state) {
    const size_t batch = k % increments.size();
    timePair(
        k++, addinTime, [&] { ymnetflowaction::ingestBatch(increments[batch], *facade); }, baselineTime,
        [&] {
          baseline::insertNetflows(db, rows[batch].netflows);
          baseline::upsertAppPorts(db, rows[batch].appPorts);
          baseline::upsertDomainZones(db, rows[batch].domainZones);
        });
  }
  recordRatio("ingestBatch of " + std::to_string(batchRows()) + " increments vs the baseline writes", 0, addinTime,
              baselineTime, k);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/ingestBatch", ingestionPair)
      ->Iterations(static_cast<benchmark::IterationCount>(batchCount()))
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
