// What the reliability suites share: rows with recognisable contents, the
// signed-in user's database seen from outside the add-in, and the bound of
// the heavy cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/models.h"

namespace ymtest {

inline const std::string kUser = "user-1001";

// `count` detail rows of application `appId`, stamped `timestamp`, each a
// connection of its own (remote port 1000 + i), sending 1 byte each.
std::vector<ymnetflowaction::NetflowActionModel> flowRows(const std::string& appId, size_t count,
                                                          uint64_t timestamp);
std::vector<ymnetflowaction::AppActionModel> appActionRows(const std::string& appId, size_t count,
                                                           uint64_t timestamp);

// home / Documents / default seed / user / netflowaction / netflow.dat
std::filesystem::path databasePath(const std::filesystem::path& home, const std::string& user = kUser);

// The user's database opened by a connection of the test's own, keyed like
// the add-in's (the key is derived through the stand-ins in force).
struct RawView {
  RawView(const std::filesystem::path& file, const std::string& user = kUser);
  // The first column of the first row as text; "" when none or on error.
  std::string text(const std::string& sql) const;
  int64_t count(const std::string& table, const std::string& where = std::string()) const;
  // "ok" when PRAGMA integrity_check finds nothing wrong.
  std::string integrity() const;

  std::string file;
  std::string key;
};

// `full` normally; an eighth of it (at least `floor`) when the suite runs
// under a sanitizer (built with one, or YM_SANITIZED set), which slows
// every step.
int scaled(int full, int floor = 1);
bool sanitized();

// Bytes of a whole file ("" when missing).
std::string fileBytes(const std::filesystem::path& file);

}  // namespace ymtest
