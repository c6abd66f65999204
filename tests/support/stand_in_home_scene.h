// The scene of the suites that link the stand-in libraries into the test
// program (so the add-in finds them among the loaded modules): the base
// library reset, its log cleared, and a fresh home folder for it. It needs
// the base library's stand-in alone; a suite's scene derives from it and
// adds its own.
//
// Every test runs in a process of its own, so the add-in's object and the
// stand-ins' state start fresh each time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ymtest {

class StandInHomeScene : public ::testing::Test {
 protected:
  // `homePrefix` starts the name of each test's home folder in the temporary
  // folder.
  explicit StandInHomeScene(std::string homePrefix) : homePrefix_(std::move(homePrefix)) {}

  // Resets the base library and clears its log, calls clearStandIns, then
  // makes the home folder.
  void SetUp() override;
  // Removes the home folder.
  void TearDown() override { removeHome(); }
  // Clears what the suite's other stand-ins keep, before the home folder is
  // made.
  virtual void clearStandIns() {}
  void removeHome();

  std::filesystem::path home_;

 private:
  std::string homePrefix_;
};

}  // namespace ymtest
