// Comparisons measured side by side: each benchmark runs the add-in's
// operation and its baseline in the same loop, alternating which goes
// first, and times each side on its own (wall clock and processor time).
// Every repetition records one sample per comparison; the program ends with
// the median ratio add-in / baseline of each comparison and whether it meets
// its target (0: only reported). Benchmarks may add lines of their own
// (memory figures) with addNote and failed checks with addFailure (the
// program then exits with status 1).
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

// One repetition's totals over `iterations` iterations.
void recordRatio(const std::string& label, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations);
void addNote(const std::string& line);
void addFailure(const std::string& line);

// Runs the benchmarks selected on the command line and prints the summary.
int runBenchmarksAndReport(int argc, char** argv);

}  // namespace ymbench
