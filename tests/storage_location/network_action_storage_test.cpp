#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "location_scene.h"
#include "storage/database_location.h"
#include "storage/network_action_storage.h"
#include "table_rows.h"
#include "velobjects_control.h"

namespace ymnetflowaction {
namespace {

namespace fs = std::filesystem;
using ymtest::LocationScene;
using ymtest::plantStore;
using ymtest::wide;

constexpr const char* kStorageFunction = "ymnetflowaction::NetworkActionStorage::NetworkActionStorage";

// True when the database accepts a write, which needs an open connection.
bool opens(NetworkActionStorage& storage) {
  // The write is also what creates the file, so checks that a file is absent have to come before
  // this call.
  return storage.db()->insertAppFileRecord(ymtest::AppFileRow().app("app"));
}

// For user1 in a default scene this is
// home/Documents/S-1-5-21-1000/user1/netflowaction/netflow.dat.
fs::path databaseFile(const LocationScene& scene, const std::string& userId) {
  return scene.seedFolder() / userId / "netflowaction" / "netflow.dat";
}

// Searches the messages of every function and level, since a secret must not show up in any of
// them.
bool anyMessageContains(const LocationScene& scene, const std::string& text) {
  for (const auto& record : scene.logs()) {
    if (record.message.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(NetworkActionStorage, BuildsAnEncryptedDatabaseForTheUser) {
  LocationScene scene;
  // The key is made first and the log cleared after it, so the checks below see only what the
  // storage itself causes to be logged.
  const std::string key = makeDatabaseKey("user1");
  scene.clearLogs();
  {
    NetworkActionStorage storage("user1");
    ASSERT_NE(storage.db(), nullptr);
    EXPECT_FALSE(fs::exists(databaseFile(scene, "user1"))) << "nothing opens at construction";
    EXPECT_TRUE(opens(storage));
    EXPECT_EQ(storage.db()->lock.name(), makeDatabaseLockName(wide(databaseFile(scene, "user1"))));
  }
  std::ifstream file(databaseFile(scene, "user1"), std::ios::binary);
  // A plain SQLite file starts with 16 bytes, the 15 characters of "SQLite format 3" and a zero
  // byte. The explicit length in the comparison keeps that zero.
  std::string header(16, '\0');
  file.read(&header[0], 16);
  EXPECT_NE(header, std::string("SQLite format 3\0", 16)) << "the file is encrypted";
  EXPECT_TRUE(scene.messages(4, kStorageFunction).empty());
  // An empty key would be found in every message, so the next check would fail without saying why.
  ASSERT_FALSE(key.empty());
  EXPECT_FALSE(anyMessageContains(scene, key)) << "the key never reaches a log line";
  // The path is logged with the seed folder masked: the key is derived
  // from the seed.
  const std::string logged =
      ymtest::narrow(wide(scene.seedFolder().parent_path() / "***" / "user1" / "netflowaction" / "netflow.dat"));
  EXPECT_EQ(scene.messages(4, "ymnetflowaction::NetworkActionDB::NetworkActionDB"),
            (std::vector<std::string>{"AppAwareDB path[ " + logged + " ] \n"}));
  EXPECT_FALSE(anyMessageContains(scene, *scene.seed)) << "the seed never reaches a log line";
}

// Every account and session that uses the file shares its lock, and may
// only wait on it and release it.
TEST(NetworkActionStorage, TheLockIsTheDatabaseFilesOwnWhichEveryAccountMayOnlyWaitOnAndRelease) {
  LocationScene scene;
  NetworkActionStorage storage("user1");
  EXPECT_EQ(scene.mutexAccess(), std::vector<ym::os::MutexAccess>{ym::os::MutexAccess::everyoneWaitsAndReleases});
  EXPECT_EQ(scene.lockedFiles(),
            std::vector<ym::wstring>{wide(scene.seedFolder() / "user1" / "netflowaction" / "netflow.dat")});
}

// With no user id both the user folder and the netflowaction folder drop out of the path, so the
// file lies directly in the seed folder.
TEST(NetworkActionStorage, AnEmptyUserIdPutsTheFileInTheSeedFolder) {
  LocationScene scene;
  NetworkActionStorage storage("");
  EXPECT_TRUE(opens(storage));
  EXPECT_TRUE(fs::is_regular_file(scene.seedFolder() / "netflow.dat"));
  EXPECT_FALSE(fs::exists(scene.seedFolder() / "netflowaction"));
}

// No key means no database: history is never written in the clear.
TEST(NetworkActionStorage, WithoutAKeyNothingIsOpened) {
  struct Case {
    const char* why;
    bool moduleMissing, digestFails, velObjectsHidden;
  };
  const Case cases[] = {
      {"module.base missing", true, false, false},
      {"digest fails", false, true, false},
      {"velobjects.dll not loaded", false, false, true},
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.hideVelObjects = c.velObjectsHidden;
    // Both switches are set in every round, so a round does not depend on what the one before it
    // left.
    velobjects_ctl_setModuleAvailable(c.moduleMissing ? 0 : 1);
    velobjects_ctl_setDigestFails(c.digestFails ? 1 : 0);
    {
      NetworkActionStorage storage("user1");
      // The database object exists even when nothing may be opened; callers get a failing write,
      // not a null pointer. The lock name is the bare prefix because it needs the same digest
      // service as the key.
      ASSERT_NE(storage.db(), nullptr) << c.why;
      EXPECT_EQ(storage.db()->lock.name(), ym::wstring(YM_W("Global\\VEL-LOCK-"))) << c.why;
      EXPECT_FALSE(opens(storage)) << c.why;
    }
    // Reset before the checks below, as a failing ASSERT_EQ returns at once and would leave the
    // faults on for later tests.
    velobjects_ctl_setModuleAvailable(1);
    velobjects_ctl_setDigestFails(0);
    EXPECT_FALSE(fs::exists(databaseFile(scene, "user1"))) << c.why;
    const auto errors = scene.messages(4, kStorageFunction);
    ASSERT_EQ(errors.size(), 1u) << c.why;
    EXPECT_NE(errors[0].find("no database key"), std::string::npos) << errors[0];
  }
}

// Neither the user id nor the seed may lead the path out of its folder.
TEST(NetworkActionStorage, UnsafePathPartsOpenNothing) {
  struct Case {
    std::string userId;
    std::string seed;
    const char* reason;
  };
  // The ids cover parent and current folder names, both separators, a drive-style colon and an
  // embedded zero, whose string needs its length given or it would end at "a". As for the seeds,
  // "s/../../x" under home/Documents would resolve to home/x, outside Documents.
  const Case cases[] = {
      {"../x", "S1", "user id"},       {"a/b", "S1", "user id"},     {"..", "S1", "user id"},
      {".", "S1", "user id"},          {"a\\b", "S1", "user id"},    {"C:x", "S1", "user id"},
      {std::string("a\0b", 3), "S1", "user id"},
      {"user1", "../..", "security seed"}, {"user1", "s/../../x", "security seed"}, {"user1", "..", "security seed"},
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.seed = c.seed;
    const fs::path documents = scene.home() / "Documents";
    {
      NetworkActionStorage storage(c.userId);
      EXPECT_FALSE(opens(storage)) << c.userId << " / " << c.seed;
    }
    const auto errors = scene.messages(4, kStorageFunction);
    // Exactly one message is expected, so a refusal is reported once and the remaining steps stay
    // quiet.
    ASSERT_EQ(errors.size(), 1u) << c.userId << " / " << c.seed;
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    // Nothing was created anywhere under home but the Documents folder.
    for (const auto& entry : fs::recursive_directory_iterator(scene.home())) {
      EXPECT_EQ(entry.path(), documents) << entry.path();
    }
  }
}

TEST(NetworkActionStorage, WithoutAHomeFolderOpensNothing) {
  LocationScene scene;
  // Set before the storage is built, because the path is worked out in its constructor.
  scene.homeAvailable = false;
  NetworkActionStorage storage("user1");
  EXPECT_FALSE(opens(storage));
  const auto errors = scene.messages(4, kStorageFunction);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no home directory"), std::string::npos);
}

TEST(NetworkActionStorage, AStoreOfExactly500MiBStays) {
  LocationScene scene;
  const fs::path file = databaseFile(scene, "user1");
  // 500 * 1024 * 1024 = 524288000, the largest size that is kept. The storage is not used here,
  // since the planted file is no real database.
  plantStore(file, 524288000);
  NetworkActionStorage storage("user1");
  EXPECT_EQ(fs::file_size(file), 524288000u);
  EXPECT_TRUE(fs::exists(file.string() + "-wal"));
  EXPECT_TRUE(scene.messages(2, kStorageFunction).empty());
}

TEST(NetworkActionStorage, OneByteMoreClearsTheStoreWithItsLog) {
  LocationScene scene;
  const fs::path file = databaseFile(scene, "user1");
  // 524288001 is the first size above the limit.
  plantStore(file, 524288001);
  std::ofstream(file.parent_path() / "leftover") << "x";
  {
    NetworkActionStorage storage("user1");
    EXPECT_EQ(scene.messages(2, kStorageFunction),
              std::vector<std::string>{"NetworkActionStorage::NetworkActionStorage clear database \n"});
    // Checked before opens(), which creates a new file at the same path.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal")) << "a fresh file must not replay an old log";
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    // The move failed (the stale folder existed), which left the stale folder
    // to be emptied and removed.
    EXPECT_FALSE(fs::exists(scene.seedFolder() / "user1" / "netflowaction1"));
    EXPECT_TRUE(fs::exists(file.parent_path() / "leftover")) << "the database folder stays where it was";
    EXPECT_TRUE(opens(storage)) << "a fresh database";
  }
  // Read after the storage is gone; a small size shows that the planted file was not taken over.
  EXPECT_LT(fs::file_size(file), 524288000u);
}

TEST(NetworkActionStorage, ClearingEmptiesTheStaleFolderOfTheCurrentUser) {
  LocationScene scene;
  const fs::path file = databaseFile(scene, "user1");
  plantStore(file, 524288001);
  const fs::path stale = scene.seedFolder() / "user1" / "netflowaction1";
  // The stale folder already exists with a file in it, so clearing has to empty it before it can
  // remove it.
  fs::create_directories(stale);
  std::ofstream(stale / "netflow.dat") << "an older store";
  NetworkActionStorage storage("user1");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(scene.messages(4, kStorageFunction).empty());
}

// Without a current user the stale folder would be the seed folder itself;
// its files are not ours to empty.
TEST(NetworkActionStorage, ClearingWithoutACurrentUserLeavesTheSeedFolderAlone) {
  // Nobody signed in, an empty id, and an id that would climb out of the seed folder. The two
  // "keep" files, one in the seed folder and one in Documents, show whether anything was emptied
  // there.
  const std::optional<std::string> users[] = {std::nullopt, std::string(""), std::string("../..")};
  for (const auto& user : users) {
    LocationScene scene;
    scene.currentUser = user;
    const fs::path file = databaseFile(scene, "user1");
    plantStore(file, 524288001);
    fs::create_directories(scene.seedFolder());
    std::ofstream(scene.seedFolder() / "keep") << "x";
    std::ofstream(scene.home() / "Documents" / "keep") << "x";
    NetworkActionStorage storage("user1");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_TRUE(fs::exists(scene.seedFolder() / "keep"));
    EXPECT_TRUE(fs::exists(scene.home() / "Documents" / "keep"));
    // The unusable current user is reported once, yet it stops neither the clearing of user1's
    // store nor the opening of a fresh one.
    EXPECT_EQ(scene.messages(4, kStorageFunction).size(), 1u);
    EXPECT_TRUE(opens(storage));
  }
}

// Ill-formed bytes would turn into U+FFFD in the folder's name while the
// key keeps them: ids that differ only there would share one folder and
// throw each other's file away.
TEST(NetworkActionStorage, IdsThatAreNotValidUtf8OpenNothing) {
  struct Case {
    std::string userId;
    std::string seed;
    const char* reason;
  };
  const Case cases[] = {
      {"a\xFF", "S1", "user id is not valid UTF-8"},       {"a\xFE", "S1", "user id is not valid UTF-8"},
      {"\xC0\xAF", "S1", "user id is not valid UTF-8"},     {"\xED\xA0\x80", "S1", "user id is not valid UTF-8"},
      {"user\xE2\x82", "S1", "user id is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    LocationScene scene;
    scene.seed = c.seed;
    {
      NetworkActionStorage storage(c.userId);
      EXPECT_FALSE(opens(storage)) << c.reason;
    }
    const auto errors = scene.messages(4, kStorageFunction);
    ASSERT_EQ(errors.size(), 1u) << c.reason;
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("database not opened"), std::string::npos) << errors[0];
    for (const auto& entry : fs::recursive_directory_iterator(scene.home())) {
      EXPECT_EQ(entry.path(), scene.home() / "Documents") << entry.path();
    }
  }
}

// A seed of any bytes opens its database; one that would lead out of its
// folder opens nothing and says why, and makes no folder.
TEST(NetworkActionStorage, EverySeedOpensItsDatabaseUnlessItWouldLeaveItsFolder) {
  const std::string opening[] = {"q8Zy/3kP+Ab=", "q8Zy\\3kP+Ab=", "ab:cd", "S\xFF"};
  for (const std::string& seed : opening) {
    LocationScene scene;
    scene.seed = seed;
    NetworkActionStorage storage("user1");
    EXPECT_TRUE(opens(storage)) << seed;
    EXPECT_TRUE(scene.messages(4, kStorageFunction).empty()) << seed;
  }
  for (const char* seed : {"../S1", "/S1", "S1//x", "C:S1"}) {
    LocationScene scene;
    scene.seed = seed;
    {
      NetworkActionStorage storage("user1");
      EXPECT_FALSE(opens(storage)) << seed;
    }
    EXPECT_EQ(scene.messages(4, kStorageFunction),
              std::vector<std::string>{"NetworkActionStorage::NetworkActionStorage security seed would leave its "
                                       "folder, database not opened \n"})
        << seed;
    for (const auto& entry : fs::recursive_directory_iterator(scene.home())) {
      EXPECT_EQ(entry.path(), scene.home() / "Documents") << entry.path();
    }
  }
}

// One detail row of history for `userId`.
void storeHistory(const std::string& userId) {
  // The storage lives only for this call, so a later storedRows() reads the history back through a
  // new one.
  NetworkActionStorage storage(userId);
  storage.db()->insertNetflows({ymtest::DetailRow().app("app.history").at(1000)});
}

std::size_t storedRows(const std::string& userId) {
  NetworkActionStorage storage(userId);
  // The range from 0 to UINT64_MAX takes in the row stored at 1000.
  return storage.db()->selectNetflows("app.history", 0, UINT64_MAX).size();
}

TEST(NetworkActionStorage, IdsOfOneReplacementCharacterNeverShareAFile) {
  LocationScene scene;
  const std::string replacement = "a\xEF\xBF\xBD";  // "a" and a real U+FFFD
  storeHistory(replacement);
  // Makes sure there is history to lose; otherwise the final count would prove nothing.
  ASSERT_EQ(storedRows(replacement), 1u);
  for (const std::string& other : {std::string("a\xFF"), std::string("a\xFE")}) {
    NetworkActionStorage storage(other);
    EXPECT_FALSE(opens(storage));
  }
  EXPECT_EQ(storedRows(replacement), 1u) << "the valid id's history survives the others";
}

// Where the file system ignores letter case, or drops trailing dots and
// blanks (Windows), these ids reach one folder while each has its own key:
// only the id the folder was made for opens it. Elsewhere each has a folder
// of its own. Either way nobody throws another's history away.
TEST(NetworkActionStorage, IdsThatReachAnotherIdsFolderNeverDiscardIt) {
  for (const char* other : {"alice", "ALICE", "Alice.", "Alice "}) {
    LocationScene scene;
    storeHistory("Alice");
    ASSERT_EQ(storedRows("Alice"), 1u);
    scene.clearLogs();
    const fs::path mine = scene.seedFolder() / "Alice";
    const fs::path theirs = scene.seedFolder() / fs::u8path(other);
    {
      NetworkActionStorage storage(other);
      std::error_code ec;
      // Asking the file system whether both paths are one folder spares the test from knowing the
      // platform's rules. If the other folder does not exist, the call returns false and sets ec,
      // which leads to the branch for separate folders.
      if (fs::equivalent(mine, theirs, ec)) {
        EXPECT_FALSE(opens(storage)) << other;
        const auto errors = scene.messages(4, kStorageFunction);
        ASSERT_EQ(errors.size(), 1u) << other;
        EXPECT_NE(errors[0].find("does not name a folder of its own"), std::string::npos) << errors[0];
      } else {
        EXPECT_TRUE(opens(storage)) << other << " has a folder of its own";
      }
    }
    // Counted after the other id's storage is gone, so anything it did on closing is included.
    EXPECT_EQ(storedRows("Alice"), 1u) << other;
    EXPECT_TRUE(scene.messages(4, "sqlite_helper::open_storage").empty()) << "nothing was taken for a damaged file";
  }
}

TEST(NetworkActionStorage, AMissingFileIsNotCleared) {
  LocationScene scene;
  NetworkActionStorage storage("user1");
  // A missing file must not be taken for one over the limit: no clearing is announced and no
  // deletion reaches the scene.
  EXPECT_TRUE(scene.messages(2, kStorageFunction).empty());
  EXPECT_TRUE(scene.deleted().empty());
}

}  // namespace
}  // namespace ymnetflowaction
