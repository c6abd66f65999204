// One published list from its JSON text to stored rows: the add-in's
// reader parses it (parseIncrements) and ingestBatch builds and writes the
// rows (zones, three lock periods, three transactions); the baseline parses
// the same text with nlohmann/json, builds the same rows by hand and writes
// them with hand-written statements. Each side has a database of its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "baseline/baseline_ingest.h"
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

// Lists of `n` increments, a new list each iteration (half of its keys seen
// by the list before, as rows.h lays them out).
void ingestionPair(benchmark::State& state, size_t n, size_t lists) {
  placeAddresses();
  std::vector<std::string> texts;
  for (size_t k = 0; k < lists; ++k) texts.push_back(publishedBatch(k, n));
  const int32_t bias = ym::os::env().timeZoneBiasMinutes();

  UserScene scene("ingest");
  auto facade = std::make_unique<YmAppNetflowAction>(scene.userId());
  facade->addinDatabase().selectNetflowAppIds(0, 1);  // opened before the measurement, as on a running add-in
  KeyedConnection db(freshBaselineDatabase(), kBenchKey);

  SideTime addinTime, baselineTime;
  size_t addinRows = 0, baselineRows = 0;
  uint64_t k = 0;
  for (auto _ : state) {
    const std::string& text = texts[k % texts.size()];
    timePair(
        k++, addinTime,
        [&] {
          std::vector<RealtimeFlowInc> increments;
          YmNetFlowData::parseIncrements(text, increments);
          ymnetflowaction::ingestBatch(increments, *facade);
          addinRows += increments.size();
        },
        baselineTime,
        [&] { baselineRows += baseline::ingestText(db, text, GetIPGeo(), bias, static_cast<uint64_t>(ym::nowMs())); });
  }
  if (addinRows != baselineRows) addFailure("the two ingestions stored different numbers of increments");
  recordRatio({"ingestion from JSON text", std::to_string(n) + " increments",
               "nlohmann/json parse + rows + writes by hand"},
              1.1, addinTime, baselineTime, k);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/ingestBatch", [](benchmark::State& s) { ingestionPair(s, batchRows(), batchCount()); })
      ->Iterations(static_cast<benchmark::IterationCount>(batchCount()))
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // The largest list the producer publishes at once.
  benchmark::RegisterBenchmark("pair/ingestBatch/large", [](benchmark::State& s) { ingestionPair(s, largeListSize(), 4); })
      ->Iterations(4)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
