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

void addinParse(benchmark::State& state, size_t n) {
  const std::string text = publishedList(n);
  std::vector<RealtimeFlowInc> out;
  for (auto _ : state) {
    if (!YmNetFlowData::parseIncrements(text, out) || out.size() != n) {
      state.SkipWithError("the published list was not read back");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void baselineParse(benchmark::State& state, size_t n) {
  const std::string text = publishedList(n);
  for (auto _ : state) {
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false, false);
    if (!list.is_array() || list.size() != n) {
      state.SkipWithError("the published list did not parse");
      break;
    }
    benchmark::DoNotOptimize(&list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void registerSize(size_t n) {
  const std::string suffix = "/" + std::to_string(n);
  const std::string addin = "addin/parseIncrements" + suffix;
  const std::string baseline = "baseline/jsonParse" + suffix;
  registerRatio({"parseIncrements, " + std::to_string(n) + " increments", addin, baseline, 1.3});
  benchmark::RegisterBenchmark(addin.c_str(), [n](benchmark::State& s) { addinParse(s, n); })
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(baseline.c_str(), [n](benchmark::State& s) { baselineParse(s, n); })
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
