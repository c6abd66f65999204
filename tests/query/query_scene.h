// A signed-in user with a fresh home folder, the stand-in libraries linked
// into the test program (so the add-in finds them among the loaded
// modules), and a writer on that user's database: the add-in's side of the
// file, through its own NetworkActionDB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/detail_rows.h"
#include "../support/stand_in_home_scene.h"
#include "storage/models.h"
#include "storage/network_action_db.h"
#include "storage/network_action_storage.h"

namespace ymtest {

inline const std::string kUser = "user-1001";
inline const std::string kApp = "com.example.browser";
// A fixed point well inside the seven days the add-in keeps.
inline const uint64_t kBase = 1'700'000'000'000;

using ymtest::netflowRow;

ymnetflowaction::AppActionModel appActionRow(const std::string& appId, uint64_t timestamp, uint64_t send,
                                             uint64_t recv);

ymnetflowaction::DomainActionModel domainActionRow(const std::string& appId, const std::string& domain,
                                                   uint64_t timestamp, uint64_t send, uint64_t recv,
                                                   uint64_t duration, uint64_t count);

class QueryScene : public ymtest::StandInHomeScene {
 protected:
  QueryScene() : StandInHomeScene("ym-query-") {}
  void SetUp() override;
  // Ends the writer, signs the user out and removes the home folder.
  void TearDown() override;

  // The add-in's writer on the signed-in user's database.
  ymnetflowaction::NetworkActionDB& writer() { return *writerStorage_->db(); }

 private:
  std::unique_ptr<ymnetflowaction::NetworkActionStorage> writerStorage_;
};

}  // namespace ymtest
