// Exceptions stop at the add-in's entry points and are logged there.
#include <gtest/gtest.h>

#include <stdexcept>

#include "addin_scene.h"
#include "addin/escape_guard.h"

using ymnetflowaction::runGuarded;

namespace {

class EscapeGuardTest : public AddinScene {};

TEST_F(EscapeGuardTest, AnExceptionIsLoggedUnderItsEntryAndGoesNoFurther) {
  runGuarded("initialize", [] { throw std::runtime_error("no queue today"); });
  // An int isn't derived from std::exception, so there is no what() text to log and the line says
  // "unknown exception".
  runGuarded("stop", [] { throw 42; });
  runGuarded("updateNetflow", [] {});

  const auto records = recentLog();
  // Two records for three calls: the guarded function that returns normally logs nothing. Reaching
  // this line shows that neither exception escaped.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, 4);
  EXPECT_EQ(records[0].function, "initialize");
  EXPECT_EQ(records[0].message, "initialize failed: no queue today \n");
  EXPECT_EQ(records[1].level, 4);
  EXPECT_EQ(records[1].message, "stop failed: unknown exception \n");
}

}  // namespace
