// How a log message is built from its parts, and what it never shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "ym/platform/text.h"
#include "ymcore/ymlog.h"

namespace {

TEST(LogMessage, EveryPartIsFollowedByOneBlankAndTheLineEnds) {
  EXPECT_EQ(ym::log::buildMessage("ymnetflowaction: initialize "), "ymnetflowaction: initialize  \n");
  EXPECT_EQ(ym::log::buildMessage("count:", uint64_t{18446744073709551615u}, ", inc:", int64_t{-5}),
            "count: 18446744073709551615 , inc: -5 \n");
  EXPECT_EQ(ym::log::buildMessage(YM_W("path"), static_cast<const char*>(nullptr)), "path  \n");
}

// Paths below Documents of one home, joined with the platform's separator.
std::string under(std::initializer_list<const char*> parts) {
  std::string out = "home";
  for (const char* part : parts) {
    out += static_cast<char>(ym::os::kPathSeparator);
    out += part;
  }
  return out;
}

struct MaskCase {
  const char* what;
  std::string logged;
  std::string written;
};

// The seed folder home/Documents/<seed> is written as "***" in every path
// part that lies in it, and nowhere else: not in a look-alike folder, not in
// another part of the message, whatever the seed's length.
TEST(LogMessage, ASecretFolderIsMaskedInPathsOnly) {
  const ym::wstring documents = ym::os::fromUtf8(under({"Documents"}));
  ym::log::addSecretFolder(documents, YM_W("3600"));
  ym::log::addSecretFolder(documents, YM_W("a"));
  ym::log::addSecretFolder(documents, YM_W("S-1-5-21-X"));
  const MaskCase cases[] = {
      {"a database path", under({"Documents", "3600", "u1", "netflow.dat"}),
       under({"Documents", "***", "u1", "netflow.dat"})},
      {"the folder itself", under({"Documents", "3600"}), under({"Documents", "***"})},
      {"a short seed", under({"Documents", "a", "u1"}), under({"Documents", "***", "u1"})},
      {"lower-cased", under({"documents", "s-1-5-21-x", "u"}), under({"documents", "***", "u"})},
      {"a longer folder name", under({"Documents", "36000", "u1"}), under({"Documents", "36000", "u1"})},
      {"a shorter folder name", under({"Documents", "360", "u1"}), under({"Documents", "360", "u1"})},
      {"another parent", under({"Docs", "3600", "u1"}), under({"Docs", "3600", "u1"})},
      {"the seed deeper down", under({"Documents", "x", "3600"}), under({"Documents", "x", "3600"})},
      {"the seed's text elsewhere", under({"Documents", "x", "a3600a"}), under({"Documents", "x", "a3600a"})},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(ym::log::buildMessage("path[", ym::log::path(c.logged), "]"), "path[ " + c.written + " ] \n") << c.what;
    EXPECT_EQ(ym::log::buildMessage(ym::log::path(ym::os::fromUtf8(c.logged))), c.written + " \n") << c.what;
  }
  // Parts that are not paths are never touched.
  EXPECT_EQ(ym::log::buildMessage("threadTimer, timeout:", 3600000), "threadTimer, timeout: 3600000 \n");
  EXPECT_EQ(ym::log::buildMessage(under({"Documents", "3600"}), "a"), under({"Documents", "3600"}) + " a \n");
}

}  // namespace
