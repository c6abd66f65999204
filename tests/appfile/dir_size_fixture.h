// The fixture of the getDirSize tests: a fresh folder tree per test, and an
// Env that ends a walk which would never end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <utility>

#include "../support/fresh_folder.h"
#include "appFile/ym_app_file_buz.h"
#include "tree.h"
#include "ym/platform/env_wrapper.h"

namespace ymtest {

class DirSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = freshFolder("ym-dirsize-");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Bytes below `folder`; the file count starts at 5 to show that it is added to.
  static std::pair<uint64_t, uint64_t> measure(const std::filesystem::path& folder) {
    uint64_t files = 5;
    const uint64_t bytes = ymnetflowaction::YmAppFileBuz::getDirSize(wide(folder), files);
    return {bytes, files - 5};
  }

  std::filesystem::path root_;
};

// Refuses every listing after the first `budget`, so that a walk that
// would never end fails the test instead of stalling it.
class ListingBudgetEnv final : public ym::os::EnvWrapper {
 public:
  explicit ListingBudgetEnv(int budget) : EnvWrapper(ym::os::env()), budget_(budget), scoped_(*this) {}
  bool listDirectory(ym::wstring_view folder, const std::function<void(const ym::os::DirEntry&)>& onEntry) override {
    if (budget_-- <= 0) return false;
    return target().listDirectory(folder, onEntry);
  }

 private:
  int budget_;
  ym::os::ScopedEnv scoped_;
};

}  // namespace ymtest
