// The scene of the reliability suites: the stand-in libraries linked into
// the test program, a fresh home folder, and the base library's log records
// read back.
#pragma once

#include <filesystem>

#include "log_records.h"
#include "stand_in_scene.h"

using ymtest::LogRecord;
using ymtest::recentLog;

class RelScene : public ymtest::StandInScene {
 protected:
  // The waits are long: the hostile inputs (a mebibyte of text through every
  // step) keep the worker busy for seconds; under Wine on two loaded cores
  // more than ten.
  RelScene() : StandInScene("ym-rel-", 60000) {}
  void beforeHomeRemoved() override;
};

// The same with the suites' user signed in and settled: their database is
// where dbFile_ says.
class SignedInRelScene : public RelScene {
 protected:
  void SetUp() override;
  std::filesystem::path dbFile_;
};
