// The scene of the suites that link the stand-in libraries into the test
// program (so the add-in finds them among the loaded modules): a fresh home
// folder for the base library, its state and log cleared, and waits for the
// stand-ins' queues.
//
// Every test runs in a process of its own, so the add-in's object and the
// stand-ins' state start fresh each time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ymtest {

class StandInScene : public ::testing::Test {
 protected:
  // `homePrefix` starts the name of each test's home folder in the temporary
  // folder.
  explicit StandInScene(std::string homePrefix) : homePrefix_(std::move(homePrefix)) {}

  void SetUp() override;
  // Settles (within `waitMs`), calls beforeHomeRemoved, then removes the home
  // folder.
  void tearDownWithin(uint32_t waitMs);
  // Runs after the last settle, while the home folder is still there.
  virtual void beforeHomeRemoved() {}

  // Waits until every task posted so far has run.
  static void drainQueueWithin(uint32_t waitMs);
  // Waits for the observer calls of the user centre and notification centre
  // posted so far, then for the tasks they posted.
  static void settleWithin(uint32_t waitMs);

  std::filesystem::path home_;

 private:
  std::string homePrefix_;
};

}  // namespace ymtest
