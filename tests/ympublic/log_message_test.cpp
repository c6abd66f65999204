// How a log message is built from its parts, and what it never shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ymcore/ymlog.h"

namespace {

TEST(LogMessage, EveryPartIsFollowedByOneBlankAndTheLineEnds) {
  EXPECT_EQ(Ym::log::buildMessage("ymnetflowaction: initialize "), "ymnetflowaction: initialize  \n");
  EXPECT_EQ(Ym::log::buildMessage("count:", uint64_t{18446744073709551615u}, ", inc:", int64_t{-5}),
            "count: 18446744073709551615 , inc: -5 \n");
  EXPECT_EQ(Ym::log::buildMessage(YM_W("path"), static_cast<const char*>(nullptr)), "path  \n");
}

TEST(LogMessage, SecretsAreMaskedAsGivenAndLowerCased) {
  Ym::log::addSecret("S-1-5-21-SECRET");
  Ym::log::addSecret("ab");  // too short to mask safely: left alone
  EXPECT_EQ(Ym::log::maskSecrets("/home/Documents/S-1-5-21-SECRET/u1 and s-1-5-21-secret, ab"),
            "/home/Documents/***/u1 and ***, ab");
}

}  // namespace
