// The scene the add-in's own object runs in: the stand-in libraries linked
// into the test program, a fresh home folder, and the log records of the
// base library read back as (level, function, message) triples.
//
// Every test runs in a process of its own, so NetflowAddin and the
// stand-ins' state start fresh each time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/log_records.h"

using ymtest::countMessage;
using ymtest::LogRecord;
using ymtest::recentLog;

// The records whose message is exactly `message`.
std::vector<LogRecord> recordsWithMessage(const std::string& message);

class AddinScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Waits until every task posted so far has run.
  static void drainQueue();
  // Waits for the observer calls of the user centre and notification centre
  // posted so far, then for the tasks they posted.
  static void settle();

  std::filesystem::path home_;
};
