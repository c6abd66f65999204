// POSIX: the modes of a store's files and folder, and a store never made
// in another account's folder (root over a user's home).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store_scene.h"
#include "stores/host_store.h"

namespace netflowhost {
namespace {

namespace fs = std::filesystem;
using ymtest::StoreScene;

StoreSchema plainSchema() {
  StoreSchema schema;
  schema.name = "plain";
  schema.create = [](StoreSql& sql) { sql.exec("CREATE TABLE t (a INTEGER)"); };
  return schema;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class HostStorePosixTest : public StoreScene {};

TEST_F(HostStorePosixTest, FileLogIndexAndFolderAreTheOwnersAlone) {
  const mode_t before = ::umask(0);  // the widest the account could ask for
  auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema());
  store->write([](StoreSql& sql) { sql.exec("INSERT INTO t VALUES (1)"); });
  ::umask(before);
  EXPECT_EQ(modeOf(store->file().parent_path()), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path part = store->file().u8string() + suffix;
    ASSERT_TRUE(fs::exists(part)) << part;
    EXPECT_EQ(modeOf(part), 0600u) << part;
  }
}

TEST_F(HostStorePosixTest, AWiderFileLeftBehindIsNarrowed) {
  fs::path file;
  { file = HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema())->file(); }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema());
  EXPECT_EQ(store->opening(), StoreOpening::opened);
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(HostStorePosixTest, ALinkInThePlaceOfTheFileIsRefused) {
  const fs::path folder = hostStoreFolder(databaseFile());
  fs::create_directories(folder);
  const fs::path elsewhere = home_ / "elsewhere.dat";
  fs::create_symlink(elsewhere, folder / "plain.dat");
  EXPECT_THROW(HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema()), StoreUnavailable);
  EXPECT_FALSE(fs::exists(elsewhere));
}

// Root reading another account's history makes nothing there: the files
// would be root's, and the owner could not open its own store.
TEST_F(HostStorePosixTest, RootMakesNoStoreInAnotherAccountsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another account";
  const uid_t nobody = 65534;
  const fs::path userFolder = databaseFile().parent_path().parent_path();
  ASSERT_EQ(::chown(userFolder.c_str(), nobody, nobody), 0);
  try {
    HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema());
    ADD_FAILURE() << "a store was opened in another account's folder";
  } catch (const StoreUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another account"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(hostStoreFolder(databaseFile())));
  ASSERT_EQ(::chown(userFolder.c_str(), 0, 0), 0);
}

// A reader never narrows or follows what it finds: a wider file, a link,
// or a store in another account's folder is refused and left as it is.
TEST_F(HostStorePosixTest, AReaderRefusesWhatIsNotTheOwnersAloneAndChangesNothing) {
  fs::path file;
  { file = HostStore::open(databaseFile(), ymtest::kStoreUser, plainSchema())->file(); }
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_THROW(HostStore::openForReading(databaseFile(), ymtest::kStoreUser, plainSchema()), StoreUnavailable);
  EXPECT_EQ(modeOf(file), 0666u);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

  const fs::path moved = home_ / "moved.dat";
  fs::rename(file, moved);
  fs::create_symlink(moved, file);
  EXPECT_THROW(HostStore::openForReading(databaseFile(), ymtest::kStoreUser, plainSchema()), StoreUnavailable);
  fs::remove(file);
  fs::rename(moved, file);
  EXPECT_NE(HostStore::openForReading(databaseFile(), ymtest::kStoreUser, plainSchema()), nullptr);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another account";
  const uid_t nobody = 65534;
  const fs::path userFolder = databaseFile().parent_path().parent_path();
  ASSERT_EQ(::chown(userFolder.c_str(), nobody, nobody), 0);
  try {
    HostStore::openForReading(databaseFile(), ymtest::kStoreUser, plainSchema());
    ADD_FAILURE() << "a store in another account's folder was read";
  } catch (const StoreUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to another account"), std::string::npos) << e.what();
  }
  ASSERT_EQ(::chown(userFolder.c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace netflowhost
