// The reader of the published increments against nlohmann/json parsing the
// same text alone (with the reader's options: no exceptions, no comments),
// and the reader's copy out of the shared store against a copy into a
// buffer of the asked length: time, and the memory a read makes resident.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_config.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore_control.h"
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
  recordRatio({"parseIncrements", std::to_string(n) + " increments", "nlohmann/json parse alone"}, 1.3, addinTime,
              baselineTime, k);
}

const char kStoreId[] = "ymbench-flow-reader";
const char kListKey[] = "netflow-realtime-list-inc";

// The process's resident memory in KiB, counted from the page tables at the
// moment of the call (VmRSS can lag behind by a few dozen pages).
long residentKiB() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string field;
  while (in >> field) {
    if (field == "Rss:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

// The stand-in's store, seen through a view that can note the resident
// memory right after a copy, while the reader's buffer holds the text.
class SamplingStore final : public Ym::MmkvStore {
 public:
  explicit SamplingStore(Ym::MmkvStore* store) : store_(store) {}
  void addRef() override {}
  int32_t release() override { return 2; }
  size_t getValue(const char* key, char* buffer) override {
    const size_t length = store_->getValue(key, buffer);
    if (buffer && sampling) residentAtCopy = residentKiB();
    return length;
  }
  bool sampling = false;
  long residentAtCopy = 0;

 private:
  Ym::MmkvStore* store_;
};

// The plain way: a buffer of the length the first call gave, which has no
// room for a text published again, longer, before the copy.
std::string copyAtAskedLength(Ym::MmkvStore& store) {
  const size_t length = store.getValue(kListKey, nullptr);
  std::vector<char> buffer(length + 1);
  store.getValue(kListKey, buffer.data());
  return std::string(buffer.data());
}

Ym::MmkvStore* benchStore() {
  static Ym::MmkvStore* store = [] {
    auto withId = ym::coreFunction<YmMmkvWithIdFn>("mmkvWithID");
    Ym::MmkvStore* s = withId ? withId(kStoreId, 2, "", YM_W("")) : nullptr;
    if (s) s->addRef();
    return s;
  }();
  return store;
}

// What one read makes resident beyond what the process held before it, the
// most over a few reads, once per text size. The yardstick is the text's own
// pages: a copy of the text cannot cost less, and a buffer of the asked
// length, taken from the heap, costs as much the first time (and then stays
// with the heap). The room for the longest text is 10 MiB; beyond the text's
// pages a read may cost the page the scan for its end looks at.
void noteResidentCost(SamplingStore& store, size_t textBytes) {
  static std::vector<size_t> measured;
  if (std::find(measured.begin(), measured.end(), textBytes) != measured.end()) return;
  measured.push_back(textBytes);
  store.sampling = true;
  long addinKiB = 0;
  for (int i = 0; i < 8; ++i) {
    std::string copied;
    const long before = residentKiB();
    YmNetFlowData::readPublishedText(store, copied);
    addinKiB = std::max(addinKiB, store.residentAtCopy - before);
  }
  store.sampling = false;
  const long textKiB = static_cast<long>((textBytes + 4095) / 4096 * 4);
  const long allowance = 8;
  const bool met = addinKiB <= textKiB + allowance;
  char line[256];
  std::snprintf(line, sizeof line,
                "reader resident cost per read of %zu bytes: %ld KiB with room for the longest text (10 MiB); "
                "the text's own pages: %ld KiB (target <= %ld KiB more: %s)",
                textBytes, addinKiB, textKiB, allowance, met ? "met" : "MISSED");
  addNote(line);
  if (!met) addFailure(line);
}

void copyPair(benchmark::State& state, size_t n) {
  const std::string text = publishedList(n);
  Ym::MmkvStore* core = benchStore();
  if (!core || !ymcore_ctl_publish(kStoreId, kListKey, text.data(), text.size())) {
    state.SkipWithError("the ymcore stand-in's store is unavailable");
    return;
  }
  SamplingStore store(core);
  std::string addinText, baselineText;
  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime, [&] { YmNetFlowData::readPublishedText(store, addinText); }, baselineTime,
        [&] { baselineText = copyAtAskedLength(store); });
    benchmark::DoNotOptimize(addinText.data());
    benchmark::DoNotOptimize(baselineText.data());
  }
  if (addinText != text || baselineText != text) {
    addFailure("the store's text of " + std::to_string(n) + " increments was not copied whole");
  }
  recordRatio({"readPublishedText", std::to_string(text.size()) + " bytes", "a copy at the asked length"}, 0,
              addinTime, baselineTime, k);
  noteResidentCost(store, text.size());
  ymcore_ctl_clear_store(kStoreId, nullptr);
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

void registerCopy(size_t n) {
  benchmark::RegisterBenchmark(("pair/readPublishedText/" + std::to_string(n)).c_str(),
                               [n](benchmark::State& s) { copyPair(s, n); })
      ->Iterations(static_cast<benchmark::IterationCount>(std::max<size_t>(20, 200000 / n)))
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMicrosecond);
}

const bool kRegistered = [] {
  registerSize(batchRows());
  registerSize(largeListSize());
  registerCopy(10);
  registerCopy(largeListSize());
  return true;
}();

}  // namespace
}  // namespace ymbench
