// The scene the add-in's own object runs in: the stand-in libraries linked
// into the test program, a fresh home folder, and the log records of the
// base library read back as (level, function, message) triples.
#pragma once

#include "../support/log_records.h"
#include "../support/stand_in_scene.h"

using ymtest::countMessage;
using ymtest::LogRecord;
using ymtest::recentLog;
using ymtest::recordsWithMessage;

class AddinScene : public ymtest::StandInScene {
 protected:
  AddinScene() : StandInScene("ym-addin-", 10000) {}
};
