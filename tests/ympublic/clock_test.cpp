// The system's clock reads the platform seam: a wrapped Env moves the time
// that every part of the system sees.
#include <gtest/gtest.h>

#include "ym/clock.h"
#include "ym/platform/env_wrapper.h"

namespace {

class FixedClock final : public ym::os::EnvWrapper {
 public:
  explicit FixedClock(int64_t now) : EnvWrapper(ym::os::env()), now_(now) {}
  int64_t nowMs() override { return now_; }

 private:
  int64_t now_;
};

TEST(Clock, IsTheSystemClockUnlessAnEnvMovesIt) {
  const int64_t before = ym::nowMs();
  EXPECT_GT(before, 1700000000000);  // later than 2023: milliseconds, not seconds

  FixedClock fixed(86400000);
  ym::os::Env* previous = ym::os::installEnv(&fixed);
  EXPECT_EQ(ym::nowMs(), 86400000);
  ym::os::installEnv(previous);

  EXPECT_GE(ym::nowMs(), before);
}

}  // namespace
