// The reader of the published increments against nlohmann/json parsing the
// same text alone (with the reader's options: no exceptions, no comments).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_config.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "ymnetflow/ymnetflowdata.h"

namespace ymbench {
namespace {

void parsePair(benchmark::State& state, size_t n) {
  const std::string text = publishedList(n);
  std::vector<RealtimeFlowInc> out;
  SideTime addinTime, baselineTime;
  bool ok = true;
  uint64_t k = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime, [&] { ok = YmNetFlowData::parseIncrements(text, out) && ok; }, baselineTime,
        [&] {
          const nlohmann::json list = nlohmann::json::parse(text, nullptr, false, false);
          ok = list.is_array() && list.size() == n && ok;
        });
    benchmark::DoNotOptimize(out.data());
  }
  if (!ok || out.size() != n) addFailure("the published list of " + std::to_string(n) + " was not read back");
  recordRatio("parseIncrements, " + std::to_string(n) + " increments", 1.3, addinTime, baselineTime, k);
}

void registerSize(size_t n) {
  // About a second of work per repetition whatever the size.
  const size_t iterations = std::max<size_t>(3, 150000 / n);
  benchmark::RegisterBenchmark(("pair/parseIncrements/" + std::to_string(n)).c_str(),
                               [n](benchmark::State& s) { parsePair(s, n); })
      ->Iterations(static_cast<benchmark::IterationCount>(iterations))
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  registerSize(batchRows());
  registerSize(largeListSize());
  return true;
}();

}  // namespace
}  // namespace ymbench
