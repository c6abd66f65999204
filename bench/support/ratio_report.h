// Comparisons measured side by side: each benchmark runs the add-in's
// operation and its baseline in the same loop, alternating which goes
// first, and times each side on its own (wall clock and processor time).
// Every repetition records one sample per comparison; the program ends with
// the median ratio add-in / baseline of each comparison and whether it meets
// its target (0: only reported). Benchmarks may add lines of their own
// (memory figures) with addNote and failed checks with addFailure (the
// program then exits with status 1).
//
// The convention every benchmark program follows, and which
// scripts/bench.sh collects into its one table of ratios: each comparison
// names the path measured, the size it ran at and its baseline (RatioRow),
// and the program ends by printing one line per comparison:
//   ratio add-in/baseline <path> @ <size>: <ratio>x (<add-in> vs <baseline>, baseline: <name>)[; more]
// where <add-in> and <baseline> are the two figures the ratio divides
// (times per operation here; a comparison of other figures, such as
// memory, prints its own line in the same shape with printRatioLine). The
// path, size and name hold no ':' and no " @ ", the figures no ','.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace ymbench {

struct SideTime {
  double real = 0;  // seconds
  double cpu = 0;   // seconds of the process's processor time
};

// Runs `work` and adds its time to `side`.
template <class Work>
void timeInto(SideTime& side, Work&& work) {
  const auto wallStart = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  work();
  side.cpu += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  side.real += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
}

// Times `addin` and `baseline` once each; iteration `k` decides the order.
template <class Addin, class Baseline>
void timePair(uint64_t k, SideTime& addinTime, Addin&& addin, SideTime& baselineTime, Baseline&& baseline) {
  if (k % 2 == 0) {
    timeInto(addinTime, addin);
    timeInto(baselineTime, baseline);
  } else {
    timeInto(baselineTime, baseline);
    timeInto(addinTime, addin);
  }
}

// What a comparison measured: the add-in's path, the size, the baseline.
struct RatioRow {
  std::string path;      // "getDomainSummary from detail rows"
  std::string size;      // "1000000 detail rows"
  std::string baseline;  // "the range statements by hand"
};

// One repetition's totals over `iterations` iterations.
void recordRatio(const RatioRow& row, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations);
// The older form: `label` is the path, with no size and an unnamed baseline.
void recordRatio(const std::string& label, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations);
// A ratio line of the convention for figures that are not times (printed
// at the end with the others); `more` follows after "; " when not empty.
void addRatioLine(const RatioRow& row, double ratio, const std::string& addin, const std::string& baseline,
                  const std::string& more = "");
void addNote(const std::string& line);
void addFailure(const std::string& line);

// Runs the benchmarks selected on the command line and prints the summary.
int runBenchmarksAndReport(int argc, char** argv);

}  // namespace ymbench
