/*
 * Collects timing samples while the benchmarks run and prints their medians afterwards.
 * recordRatio groups the samples by comparison; ratio lines, notes and failures wait in lists of
 * their own until printSummary writes them all after the last benchmark. The lists live for the
 * whole process and are filled without locking, so recording belongs on one thread at a time.
 * Recorded failures also decide the exit status.
 */
#include "support/ratio_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ymbench {
namespace {

struct Sample {
  SideTime addin;
  SideTime baseline;
  uint64_t iterations = 1;
};

struct Comparison {
  RatioRow row;
  double target = 0;
  std::vector<Sample> samples;
};

// A static inside the function is built on first use, so the list exists however early a caller
// records something.
std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> all;
  return all;
}

std::vector<std::string>& ratioLines() {
  static std::vector<std::string> all;
  return all;
}

std::string ratioLine(const RatioRow& row, double ratio, const std::string& addin, const std::string& baseline,
                      const std::string& more) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  std::string line = "ratio add-in/baseline " + row.path + " @ " + (row.size.empty() ? "-" : row.size) + ": " + text +
                     " (" + addin + " vs " + baseline + ", baseline: " +
                     (row.baseline.empty() ? "unnamed" : row.baseline) + ")";
  if (!more.empty()) line += "; " + more;
  return line;
}

std::vector<std::string>& notes() {
  static std::vector<std::string> all;
  return all;
}

std::vector<std::string>& failures() {
  static std::vector<std::string> all;
  return all;
}

// Sorts a copy of the values, leaving the samples in recorded order. Values 3, 1, 2 give 2, and 4,
// 1, 2, 3 give 2.5. There must be at least one sample, which holds because recordRatio adds one
// whenever it creates a comparison.
template <class Of>
double median(const std::vector<Sample>& samples, Of of) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(of(s));
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A baseline too short for the clock to register gives 0 instead of a division by zero.
double ratioOf(double a, double b) { return b > 0 ? a / b : 0; }

std::string describeSeconds(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
  }
  return text;
}

void printSummary() {
  std::printf("\n== ratios add-in / baseline (median over repetitions; both sides timed in the same loop)\n");
  for (const Comparison& c : comparisons()) {
    // This is the median of the ratios, not the ratio of the medians. Runs of 2/1, 3/3 and 8/2
    // seconds give 2.00x, though the median times are 3 and 2. Iterations cancel out here, as both
    // sides ran equally often, and matter only for the times per operation below.
    const double ratio = median(c.samples, [](const Sample& s) { return ratioOf(s.addin.real, s.baseline.real); });
    const double cpuRatio = median(c.samples, [](const Sample& s) { return ratioOf(s.addin.cpu, s.baseline.cpu); });
    const double addin = median(c.samples, [](const Sample& s) { return s.addin.real / s.iterations; });
    const double baseline = median(c.samples, [](const Sample& s) { return s.baseline.real / s.iterations; });
    std::string verdict = "reported";
    // A missed target only changes this text; the exit status depends on failures() alone.
    if (c.target > 0) {
      char text[48];
      std::snprintf(text, sizeof text, "target <= %.2fx: %s", c.target, ratio <= c.target ? "met" : "MISSED");
      verdict = text;
    }
    char more[96];
    std::snprintf(more, sizeof more, "%s; processor time %.2fx; %zu runs", verdict.c_str(), cpuRatio,
                  c.samples.size());
    std::printf("%s\n", ratioLine(c.row, ratio, describeSeconds(addin) + " per operation",
                                   describeSeconds(baseline) + " per operation", more)
                             .c_str());
  }
  for (const std::string& line : ratioLines()) std::printf("%s\n", line.c_str());
  for (const std::string& line : notes()) std::printf("%s\n", line.c_str());
  for (const std::string& line : failures()) std::printf("FAILED: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

void recordRatio(const RatioRow& row, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations) {
  auto& all = comparisons();
  // Repetitions with the same path, size and baseline become samples of one comparison. The target
  // is not part of the match: the one given first stays.
  auto it = std::find_if(all.begin(), all.end(), [&](const Comparison& c) {
    return c.row.path == row.path && c.row.size == row.size && c.row.baseline == row.baseline;
  });
  if (it == all.end()) it = all.insert(all.end(), Comparison{row, target, {}});
  // The iteration count is a divisor in the summary, so zero is stored as 1.
  it->samples.push_back({addin, baseline, iterations ? iterations : 1});
}

void recordRatio(const std::string& label, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations) {
  recordRatio(RatioRow{label, "", ""}, target, addin, baseline, iterations);
}

void addRatioLine(const RatioRow& row, double ratio, const std::string& addin, const std::string& baseline,
                  const std::string& more) {
  ratioLines().push_back(ratioLine(row, ratio, addin, baseline, more));
}

void addNote(const std::string& line) { notes().push_back(line); }
void addFailure(const std::string& line) { failures().push_back(line); }

int runBenchmarksAndReport(int argc, char** argv) {
  // Initialize removes the flags it recognizes from argv, so whatever is left for the next check
  // is a mistake and ends the program with 2 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return failures().empty() ? 0 : 1;
}

}  // namespace ymbench
