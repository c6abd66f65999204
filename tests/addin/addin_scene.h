// The scene the add-in's own object runs in: the stand-in libraries linked
// into the test program, a fresh home folder, and the log records of the
// base library read back as (level, function, message) triples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../support/log_records.h"
#include "../support/stand_in_scene.h"

using ymtest::countMessage;
using ymtest::LogRecord;
using ymtest::recentLog;

// The records whose message is exactly `message`.
std::vector<LogRecord> recordsWithMessage(const std::string& message);

class AddinScene : public ymtest::StandInScene {
 protected:
  AddinScene() : StandInScene("ym-addin-") {}
  void TearDown() override { tearDownWithin(kWaitMs); }

  static void drainQueue() { drainQueueWithin(kWaitMs); }
  static void settle() { settleWithin(kWaitMs); }

 private:
  static constexpr uint32_t kWaitMs = 10000;
};
