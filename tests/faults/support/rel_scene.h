// The scene of the reliability suites: the stand-in libraries linked into
// the test program (so the add-in finds them among the loaded modules), a
// fresh home folder, and the base library's log records read back.
//
// Every test runs in a process of its own, so the add-in's object and the
// stand-ins' state start fresh each time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_records.h"

using ymtest::LogRecord;
using ymtest::recentLog;

class RelScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Waits until every task posted so far has run.
  static void drainQueue();
  // Waits for the observer calls posted so far, then for their tasks.
  static void settle();

  std::filesystem::path home_;
};
