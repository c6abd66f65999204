// A user's database in a fresh folder, with the stand-in base library.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_test_env.h"
#include "storage/network_action_db.h"

namespace ymtest {

inline const std::string kUserKey = "4f2a9c0e7b1d3a5c8e6f0b2d4a6c8e0f1a3b5c7d9e1f3a5b7c9d1e3f5a7b9c1d";

class NetworkActionDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = freshDbFolder(std::string("db-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = folder + "/netflow.dat";
    db = std::make_unique<ymnetflowaction::NetworkActionDB>(ym::os::fromUtf8(path), kUserKey);
  }

  void TearDown() override {
    db.reset();
    removeFolder(folder);
  }

  // Closes the database (as the end of a facade does) and opens it anew.
  void reopen() {
    db.reset();
    db = std::make_unique<ymnetflowaction::NetworkActionDB>(ym::os::fromUtf8(path), kUserKey);
  }

  DbTestEnv env;
  std::string folder;
  std::string path;
  std::unique_ptr<ymnetflowaction::NetworkActionDB> db;
};

}  // namespace ymtest
