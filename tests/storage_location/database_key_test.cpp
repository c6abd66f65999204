#include <gtest/gtest.h>

#include "location_scene.h"
#include "storage/database_location.h"
#include "velobjects_control.h"

namespace ymnetflowaction {
namespace {

using ymtest::LocationScene;
using ymtest::lowerCase;
using ymtest::sha256Upper;

// The key as the derivation defines it: digests lower-cased, pieces joined
// by '|', the user id only when there is one.
std::string expectedKey(const std::string& seed, const std::string& userId) {
  const std::string inner = lowerCase(sha256Upper(YM_KEY_GUID));
  std::string text = seed + "|" + inner;
  if (!userId.empty()) text += "|" + userId;
  return lowerCase(sha256Upper(text));
}

TEST(DatabaseKey, IsTheDigestOfSeedGuidDigestAndUser) {
  struct Case {
    std::optional<std::string> seed;
    std::string userId;
  };
  const Case cases[] = {
      {std::string("S-1-5-21-1000"), "user1"},
      {std::string("S-1-5-21-1000"), ""},      // no user: no second separator
      {std::nullopt, "user1"},                 // no seed: the text starts with the separator
      {std::string("S-1-5-21-1000"), "../x"},  // the key takes any user id; the path does not
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.seed = c.seed;
    const std::string key = makeDatabaseKey(c.userId);
    EXPECT_EQ(key, expectedKey(c.seed.value_or(""), c.userId)) << c.userId;
    EXPECT_EQ(key.size(), 64u);
  }
}

TEST(DatabaseKey, DiffersPerUserAndPerSeed) {
  LocationScene scene;
  const std::string a = makeDatabaseKey("user1");
  EXPECT_NE(a, makeDatabaseKey("user2"));
  EXPECT_NE(a, makeDatabaseKey(""));
  scene.seed = std::string("S-1-5-21-2000");
  EXPECT_NE(a, makeDatabaseKey("user1"));
}

TEST(DatabaseKey, IsEmptyWhenNoDigestCanBeHad) {
  LocationScene scene;
  velobjects_ctl_setModuleAvailable(0);
  EXPECT_EQ(makeDatabaseKey("user1"), "");
  velobjects_ctl_setModuleAvailable(1);
  ASSERT_EQ(velobjects_ctl_setDigestFails(1), 1);
  EXPECT_EQ(makeDatabaseKey("user1"), "");
  velobjects_ctl_setDigestFails(0);
  scene.hideVelObjects = true;
  EXPECT_EQ(makeDatabaseKey("user1"), "");
}

TEST(DatabaseKey, NeverReachesTheLog) {
  LocationScene scene;
  const std::string key = makeDatabaseKey("user1");
  ASSERT_FALSE(key.empty());
  for (const auto& record : scene.logs()) EXPECT_EQ(record.message.find(key), std::string::npos);
}

}  // namespace
}  // namespace ymnetflowaction
