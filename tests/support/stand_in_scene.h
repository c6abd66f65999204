// The scene of the suites that link every stand-in: a fresh home folder for
// the base library, and waits for the stand-ins' queues, bounded.
#pragma once

#include <cstdint>
#include <string>

#include "stand_in_home_scene.h"

namespace ymtest {

class StandInScene : public StandInHomeScene {
 protected:
  // `waitMs` bounds every wait of drainQueue and settle, after which the test
  // counts the queue as stuck.
  StandInScene(std::string homePrefix, uint32_t waitMs)
      : StandInHomeScene(std::move(homePrefix)), waitMs_(waitMs) {}

  // Settles, calls beforeHomeRemoved, then removes the home folder.
  void TearDown() override;
  // Runs after the last settle, while the home folder is still there.
  virtual void beforeHomeRemoved() {}

  // Waits until every task posted so far has run.
  void drainQueue() { drainQueueWithin(waitMs_); }
  // Waits for the observer calls of the user centre and notification centre
  // posted so far, then for the tasks they posted.
  void settle() { settleWithin(waitMs_); }

 private:
  static void drainQueueWithin(uint32_t waitMs);
  static void settleWithin(uint32_t waitMs);

  uint32_t waitMs_;
};

}  // namespace ymtest
