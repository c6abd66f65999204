#include "support/ratio_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace ymbench {
namespace {

std::vector<RatioPair>& pairs() {
  static std::vector<RatioPair> all;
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

// Seconds per iteration of every measured repetition, by benchmark name.
using Timings = std::map<std::string, std::vector<double>>;

// The console's report, keeping each repetition's time per iteration.
class RecordingReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(Timings& timings) : timings_(timings) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
      timings_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                     static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Timings& timings_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

void printSummary(const Timings& timings) {
  std::printf("\n== ratios (add-in / baseline, medians of this run)\n");
  for (const RatioPair& pair : pairs()) {
    const auto addin = timings.find(pair.addin);
    const auto baseline = timings.find(pair.baseline);
    if (addin == timings.end() || baseline == timings.end()) continue;  // not selected by the filter
    const double a = median(addin->second);
    const double b = median(baseline->second);
    const double ratio = b > 0 ? a / b : 0;
    std::string verdict = "reported";
    if (pair.target > 0) {
      char text[48];
      std::snprintf(text, sizeof text, "target <= %.2fx: %s", pair.target, ratio <= pair.target ? "met" : "MISSED");
      verdict = text;
    }
    std::printf("ratio add-in/baseline [%s]: %.2fx  (%s vs %s; %s)\n", pair.label.c_str(), ratio,
                describeSeconds(a).c_str(), describeSeconds(b).c_str(), verdict.c_str());
  }
  for (const std::string& line : notes()) std::printf("%s\n", line.c_str());
  for (const std::string& line : failures()) std::printf("FAILED: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

bool registerRatio(const RatioPair& pair) {
  pairs().push_back(pair);
  return true;
}

void addNote(const std::string& line) { notes().push_back(line); }
void addFailure(const std::string& line) { failures().push_back(line); }

int runBenchmarksAndReport(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Timings timings;
  RecordingReporter reporter(timings);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(timings);
  return failures().empty() ? 0 : 1;
}

}  // namespace ymbench
