// The file pass's folder walk (YmAppFileBuz::getDirSize, through the
// platform layer) against a du-style walk with plain readdir and fstatat, over
// the same generated tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "appFile/ym_app_file_buz.h"
#include "baseline/du_walk.h"
#include "support/bench_config.h"
#include "support/file_tree.h"
#include "support/ratio_report.h"
#include "ym/platform/text.h"

namespace ymbench {
namespace {

void walkPair(benchmark::State& state) {
  const FileTree tree = generatedTree(treeFiles());
  const ym::wstring wideRoot = ym::os::fromUtf8(tree.root.string());
  const std::string root = tree.root.string();
  uint64_t warm = 0;
  du_walk(root.c_str(), &warm);  // the first walk reads the folders in; neither side should pay for it

  SideTime addinTime, baselineTime;
  bool sameTree = true;
  uint64_t k = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime,
        [&] {
          uint64_t files = 0;
          const uint64_t bytes = ymnetflowaction::YmAppFileBuz::getDirSize(wideRoot, files);
          sameTree = sameTree && bytes == tree.bytes && files == tree.files;
        },
        baselineTime,
        [&] {
          uint64_t files = 0;
          const uint64_t bytes = du_walk(root.c_str(), &files);
          sameTree = sameTree && bytes == tree.bytes && files == tree.files;
        });
  }
  if (!sameTree) addFailure("a walk did not see the generated tree as it was made");
  recordRatio({"getDirSize", std::to_string(tree.files) + " files", "a readdir/fstatat walk in C"}, 1.5, addinTime,
              baselineTime, k);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/getDirSize", walkPair)
      ->Iterations(static_cast<benchmark::IterationCount>(std::max<size_t>(3, 3000000 / treeFiles())))
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
