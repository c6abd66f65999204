// The paths a session logs show the seed folder as "***", whatever the
// seed's length, and nothing else of any line changes: a seed that is also
// a common number leaves the numbers alone.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "addin_scene.h"
#include "addin/netflow_addin.h"
#include "storage/database_location.h"
#include "ym/clock.h"
#include "ym/platform/text.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

namespace fs = std::filesystem;

const char kUser[] = "alice";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LogPathsTest : public AddinScene, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string sep() const { return std::string(1, static_cast<char>(ym::os::kPathSeparator)); }
  std::string documents() const { return home_.u8string() + sep() + "Documents"; }
  // The database path with `seedFolder` as its seed level.
  std::string databasePath(const std::string& seedFolder) const {
    return documents() + sep() + seedFolder + sep() + kUser + sep() + "netflowaction" + sep() + "netflow.dat";
  }
};

// A session over a file that is not a database: the placement, lock-name,
// open, exception and mismatch lines all carry the path.
TEST_P(LogPathsTest, TheSeedFolderIsMaskedInEveryPathAndNothingElseChanges) {
  const std::string seed = GetParam();
  ymcore_ctl_set_seed(seed.c_str());
  fs::create_directories(fs::u8path(databasePath(seed)).parent_path());
  std::ofstream(fs::u8path(databasePath(seed)), std::ios::binary) << std::string(4096, 'x');
  ymusers_ctl_signIn(kUser);
  settle();
  NetflowAddin& addin = NetflowAddin::instance();
  addin.start();
  drainQueue();
  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  addin.stop();
  drainQueue();

  const std::string masked = databasePath("***");
  EXPECT_EQ(countMessage("AppAwareDB path[ " + masked + " ] \n"), 1u);
  EXPECT_EQ(countMessage("makeDatabaseLockName pathFile[ " + lower(masked) + " ] \n"), 1u);
  EXPECT_EQ(countMessage("open sqlite file[ " + masked + " ] \n"), 1u);
  EXPECT_EQ(countMessage("open storage[ " + masked + " ], exception[ file is encrypted or is not a database ] \n"), 1u);
  EXPECT_EQ(countMessage("storage[ " + masked + " ] version[ -1 ], mismatch with[ 2 ], discard \n"), 1u);
  // The hour of the two timers, whatever the seed.
  EXPECT_EQ(countMessage("threadTimer, timeout: 3600000 \n"), 2u);

  const std::string key = ymnetflowaction::makeDatabaseKey(kUser);
  ASSERT_FALSE(key.empty());
  const std::string seedFolder = lower(documents() + sep() + seed);
  size_t lines = 0;
  for (const LogRecord& r : recentLog()) {
    ++lines;
    const std::string text = lower(r.message);
    EXPECT_EQ(text.find(seedFolder + sep()), std::string::npos) << "the seed folder in: " << r.message;
    EXPECT_EQ(text.find(lower(key)), std::string::npos) << "the key in: " << r.message;
    // "***" only ever stands for the seed folder.
    EXPECT_EQ(count(r.message, "***"), count(text, lower(documents()) + sep() + "***" + sep())) << r.message;
  }
  EXPECT_GT(lines, 10u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LogPathsTest,
                         ::testing::Values("3600", "a", "ab", "abc", "S-1-5-21-CANARY-7731"),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return "Seed_" + name;
                         });

}  // namespace
