// The scene of the aggregation tests: the stand-in libraries linked into the
// test program (the add-in finds them among the loaded modules), a fresh
// home folder holding the user's database, the add-in's own facade on it,
// the base library's log records read back, and a keyed connection of the
// test's own for what the facade cannot say or do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/detail_rows.h"
#include "../support/log_records.h"
#include "../support/stand_in_home_scene.h"
#include "query/ym_app_netflow_action.h"
#include "storage/models.h"

struct sqlite3;

namespace ymtest {

inline const std::string kUser = "user-3003";

using ymtest::countMessage;
using ymtest::LogRecord;
using ymtest::recentLog;

// The messages that start with `prefix`, oldest first.
std::vector<std::string> messagesStartingWith(const std::string& prefix);
// The level of the one record carrying exactly `message` (0 when none).
int levelOf(const std::string& message);

// One detail row of a connection to `domain` (its remote address too).
ymnetflowaction::NetflowActionModel detailRow(const std::string& appId, const std::string& domain,
                                              uint64_t timestamp, uint64_t send, uint64_t recv,
                                              uint64_t duration = 1000);

// A connection of the test's own on the user's database, keyed like the
// add-in's. Open it only after the facade has created the file.
class RawDb {
 public:
  RawDb();
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  // SQLite's result code.
  int exec(const std::string& sql);
  // Every row as its columns joined by one blank.
  std::vector<std::string> rows(const std::string& sql);
  int64_t number(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

class AggScene : public ymtest::StandInHomeScene {
 protected:
  AggScene() : StandInHomeScene("ym-agg-") {}
  void clearStandIns() override;
  void SetUp() override;
  // Ends the facade and removes the home folder, waiting for nothing.
  void TearDown() override;

  ymnetflowaction::YmAppNetflowAction& facade() { return *facade_; }
  // The detail rows of the database, whatever their application.
  int64_t detailRowCount();

  std::unique_ptr<ymnetflowaction::YmAppNetflowAction> facade_;
};

}  // namespace ymtest
