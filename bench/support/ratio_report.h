// The summary every benchmark program ends with: for each registered pair,
// the median time of the add-in's benchmark over the median time of its
// baseline, both measured in this run, and whether it meets its target.
//
//   static const bool registered = ymbench::registerRatio(
//       {"insertNetflows 1000 rows", "addin/insertNetflows", "baseline/insertNetflows", 1.25});
//
// A target of 0 means the ratio is only reported. Benchmarks may add lines
// of their own (memory figures, checks) with addNote.
#pragma once

#include <string>

namespace ymbench {

struct RatioPair {
  std::string label;
  std::string addin;     // benchmark name as registered
  std::string baseline;  // benchmark name as registered
  double target = 0;
};

bool registerRatio(const RatioPair& pair);
void addNote(const std::string& line);
// Records a failed check; the program then exits with status 1.
void addFailure(const std::string& line);

// Runs the benchmarks selected on the command line and prints the summary.
int runBenchmarksAndReport(int argc, char** argv);

}  // namespace ymbench
