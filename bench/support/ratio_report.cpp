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
  std::string label;
  double target = 0;
  std::vector<Sample> samples;
};

std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> all;
  return all;
}

std::vector<std::string>& notes() {
  static std::vector<std::string> all;
  return all;
}

std::vector<std::string>& failures() {
  static std::vector<std::string> all;
  return all;
}

template <class Of>
double median(const std::vector<Sample>& samples, Of of) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(of(s));
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
    const double ratio = median(c.samples, [](const Sample& s) { return ratioOf(s.addin.real, s.baseline.real); });
    const double cpuRatio = median(c.samples, [](const Sample& s) { return ratioOf(s.addin.cpu, s.baseline.cpu); });
    const double addin = median(c.samples, [](const Sample& s) { return s.addin.real / s.iterations; });
    const double baseline = median(c.samples, [](const Sample& s) { return s.baseline.real / s.iterations; });
    std::string verdict = "reported";
    if (c.target > 0) {
      char text[48];
      std::snprintf(text, sizeof text, "target <= %.2fx: %s", c.target, ratio <= c.target ? "met" : "MISSED");
      verdict = text;
    }
    std::printf("ratio add-in/baseline [%s]: %.2fx  (%s vs %s per operation; %s; processor time %.2fx; %zu runs)\n",
                c.label.c_str(), ratio, describeSeconds(addin).c_str(), describeSeconds(baseline).c_str(),
                verdict.c_str(), cpuRatio, c.samples.size());
  }
  for (const std::string& line : notes()) std::printf("%s\n", line.c_str());
  for (const std::string& line : failures()) std::printf("FAILED: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

void recordRatio(const std::string& label, double target, const SideTime& addin, const SideTime& baseline,
                 uint64_t iterations) {
  auto& all = comparisons();
  auto it = std::find_if(all.begin(), all.end(), [&](const Comparison& c) { return c.label == label; });
  if (it == all.end()) it = all.insert(all.end(), Comparison{label, target, {}});
  it->samples.push_back({addin, baseline, iterations ? iterations : 1});
}

void addNote(const std::string& line) { notes().push_back(line); }
void addFailure(const std::string& line) { failures().push_back(line); }

int runBenchmarksAndReport(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return failures().empty() ? 0 : 1;
}

}  // namespace ymbench
