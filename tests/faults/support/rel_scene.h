// The scene of the reliability suites: the stand-in libraries linked into
// the test program, a fresh home folder, and the base library's log records
// read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log_records.h"
#include "stand_in_scene.h"

using ymtest::LogRecord;
using ymtest::recentLog;

class RelScene : public ymtest::StandInScene {
 protected:
  RelScene() : StandInScene("ym-rel-") {}
  void TearDown() override { tearDownWithin(kWaitMs); }
  void beforeHomeRemoved() override;

  static void drainQueue() { drainQueueWithin(kWaitMs); }
  static void settle() { settleWithin(kWaitMs); }

 private:
  // How long a drain may take before the test counts the queue as stuck. The
  // hostile inputs (a mebibyte of text through every step) keep the worker
  // busy for seconds; under Wine on two loaded cores more than ten.
  static constexpr uint32_t kWaitMs = 60000;
};
