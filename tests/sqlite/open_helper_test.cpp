// The encrypted-database helper: the open sequence, its version check and
// when it may throw a file away.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "db_test_env.h"
#include "sqlite/cipher_key.h"
#include "sqlite/sqlite3_open.h"

namespace {

using namespace sqlite;

// Builds a real database file in a fresh folder, opens it through the helper and checks the
// outcome three ways: the rows read back, the log lines captured by `env`, and the delete and move
// calls it recorded. Old files are prepared with a separate RawDb connection or as raw bytes.
// Constructing a Helper touches no file; the first get_storage() runs the open, so failures,
// observers and competing connections have to be set up before it. The last test leaves the helper
// out and reads salts straight from files.
struct Note {
  uint64_t id = 0;
  std::string text;
};

// Table and column names match the SQL in makeOldFile, so rows written there can be read back
// through this mapping when a file is kept.
storage makeNotes(const std::string& file) {
  return make_storage(file, make_index("idx_note_text", &Note::text),
                      make_table("note", make_column("id", &Note::id, primary_key(), autoincrement()),
                                 make_column("text", &Note::text)));
}

// The helper takes any lock type; these tests need none.
struct NoLock {
  // The name is dropped, so the YM_W("lock") the tests pass has no effect and nothing here
  // serialises two opens.
  explicit NoLock(const ym::wstring&) {}
};

using Helper = sqlite_helper::storage_t<storage, 2, 0, NoLock>;

const std::string kKey = "0123456789abcdef0123456789abcdef";

using ymtest::RawDb;

class OpenHelperTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The running test's name is part of the folder name, which keeps the files of different tests
    // apart.
    folder = ymtest::freshDbFolder(std::string("open-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    file = folder + "/netflow.dat";
  }

  // Helpers and RawDb connections are locals of the test bodies, so they are closed before the
  // folder goes.
  void TearDown() override { ymtest::removeFolder(folder); }

  // A database the way an earlier version left it: one note, stamped `version`.
  void makeOldFile(int version, const std::string& key = kKey, bool wal = false) {
    // An empty key leaves the file unencrypted, which the "plain file under a key" case relies on.
    RawDb db(file, key);
    if (wal) db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, text TEXT NOT NULL);"
            "INSERT INTO note (text) VALUES ('old history');"
            "PRAGMA user_version = " + std::to_string(version));
  }

  // Goes through get_storage(), so in most tests this call is what triggers the open, and an error
  // from the open comes out here.
  std::vector<std::string> notes(Helper& h) { return h.get_storage().select(&Note::text); }

  // The 2 is the version in the Helper alias and has to change with it. A file whose version could
  // not be read is reported as -1.
  std::string mismatchLine(int version) const {
    return "storage[ " + file + " ] version[ " + std::to_string(version) + " ], mismatch with[ 2 ], discard \n";
  }

  ymtest::DbTestEnv env;
  std::string folder;
  std::string file;
};

TEST_F(OpenHelperTest, NewFileIsCreatedEncryptedStampedAndInWal) {
  Helper h(makeNotes(file), YM_W("lock"), kKey);
  EXPECT_FALSE(ymtest::fileExists(file));  // nothing happens at construction
  EXPECT_EQ(h.get_storage().retain_count(), 1);
  EXPECT_TRUE(notes(h).empty());

  ASSERT_EQ(env.messages(2).size(), 1u);
  EXPECT_EQ(env.messages(2)[0], "open sqlite file[ " + file + " ] \n");
  // The function text is searched rather than compared whole, because a template's full name is
  // spelled differently from compiler to compiler.
  EXPECT_NE(env.logs()[0].function.find("sqlite_helper::storage_t<"), std::string::npos) << env.logs()[0].function;
  EXPECT_NE(env.logs()[0].function.find("get_storage_impl"), std::string::npos);
  EXPECT_TRUE(env.messages(4).empty());
  EXPECT_TRUE(env.deleted().empty());

  // A second connection sees what the file itself holds: WAL mode and user_version are stored in
  // it, not in the helper's connection.
  RawDb check(file, kKey);
  EXPECT_EQ(check.text("PRAGMA user_version"), "2");
  EXPECT_EQ(check.text("PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(check.text("PRAGMA cipher_version").empty());  // the engine is the encrypting one
  EXPECT_EQ(ymtest::readFileBytes(file).find("SQLite format 3"), std::string::npos);
}

TEST_F(OpenHelperTest, FileOfThisVersionIsKeptAndNotStampedAgain) {
  makeOldFile(2);
  Helper h(makeNotes(file), YM_W("lock"), kKey);
  std::vector<std::string> seen;
  // Set on the member, not through get_storage(), which would run the open before anyone was
  // listening.
  h.storage.observe_statements([&](const std::string& sql) { seen.push_back(sql); });
  EXPECT_EQ(notes(h), (std::vector<std::string>{"old history"}));
  EXPECT_TRUE(env.messages(4).empty());
  for (const std::string& sql : seen) EXPECT_NE(sql, "PRAGMA user_version = 2");
}

TEST_F(OpenHelperTest, OtherVersionsAreDiscardedForAFreshDatabase) {
  // One version below and one above the helper's 2: a newer file is discarded just like an older
  // one.
  for (int version : {1, 3}) {
    SCOPED_TRACE(version);
    env.clearLogs();
    // The first pass leaves a database here that already has the note table. Without the removal,
    // makeOldFile's CREATE TABLE would fail in the second pass and version 3 would never be
    // stamped.
    std::remove((file + "-wal").c_str());
    std::remove((file + "-shm").c_str());
    std::remove(file.c_str());
    makeOldFile(version);
    Helper h(makeNotes(file), YM_W("lock"), kKey);
    EXPECT_TRUE(notes(h).empty());
    EXPECT_EQ(env.messages(4, "sqlite_helper::open_storage"), (std::vector<std::string>{mismatchLine(version)}));
    EXPECT_EQ(RawDb(file, kKey).text("PRAGMA user_version"), "2");
  }
}

TEST_F(OpenHelperTest, UnreadableFilesAreDiscardedForAFreshDatabase) {
  struct Case {
    const char* what;
    std::function<void(OpenHelperTest&)> make;
  };
  // Both real databases are stamped 2, the matching version, so it is being unreadable that gets
  // them discarded, not their number.
  const Case cases[] = {
      {"another key", [](OpenHelperTest& t) { t.makeOldFile(2, "another key"); }},
      {"not a database", [](OpenHelperTest& t) { ymtest::writeFileBytes(t.file, std::string(4096, 'x')); }},
      {"plain file under a key", [](OpenHelperTest& t) { t.makeOldFile(2, ""); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    env.clearLogs();
    std::remove(file.c_str());
    k.make(*this);
    Helper h(makeNotes(file), YM_W("lock"), kKey);
    EXPECT_TRUE(notes(h).empty());
    const std::vector<std::string> errors = env.messages(4, "sqlite_helper::open_storage");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "open storage[ " + file + " ], exception[ file is encrypted or is not a database ] \n");
    // The failed read gives no version, so the mismatch line carries -1: an unreadable file takes
    // the same discard path as a wrong version.
    EXPECT_EQ(errors[1], mismatchLine(-1));
    EXPECT_EQ(RawDb(file, kKey).text("PRAGMA user_version"), "2");
  }
}

TEST_F(OpenHelperTest, WhenDeleteAndMoveFailTheOpenGoesOnOnTheOldFile) {
  makeOldFile(1, kKey, /*wal=*/true);
  RawDb holder(file, kKey);  // keeps the -wal and -shm files in place
  // The read matters: closing makeOldFile's connection removed the log, and SQLite opens files
  // lazily, so this statement is what brings -wal and -shm back for the discard to find.
  ASSERT_EQ(holder.text("SELECT text FROM note"), "old history");
  env.failDelete = true;
  env.failMove = true;

  Helper h(makeNotes(file), YM_W("lock"), kKey);
  EXPECT_EQ(notes(h), (std::vector<std::string>{"old history"}));
  // One UUID serves the three renames, so the set would share one ".discard-" name.
  EXPECT_EQ(env.uuidReleases, 1);
  std::vector<std::string> expected;
  // The side files come before the database itself, and each is deleted first and renamed only
  // when that fails: three files, two lines each, six lines.
  for (const char* suffix : {"-shm", "-wal", ""}) {
    const std::string path = file + suffix;
    expected.push_back("delete file[ " + path + " ], error[ 32 ] \n");
    expected.push_back("rename file[ " + path + ".discard-" + env.uuid + " ], error[ 32 ] \n");
  }
  EXPECT_EQ(env.messages(4, "sqlite_helper::discard_impl"), expected);
  // The old rows now carry the new stamp, so the next open finds 2 and sees no mismatch.
  EXPECT_EQ(RawDb(file, kKey).text("PRAGMA user_version"), "2");
}

// Every line that carries the file's name shows a secret folder on its way
// as "***" (the security seed names such a folder in the add-in's paths).
TEST_F(OpenHelperTest, ASecretFolderInThePathIsMaskedInEveryLine) {
  const std::string sep(1, static_cast<char>(ym::os::kPathSeparator));
  ym::log::addSecretFolder(ym::os::fromUtf8(folder), YM_W("s3"));
  std::filesystem::create_directories(folder + sep + "s3");
  // Reassigning the member points makeOldFile at the new path too.
  file = folder + sep + "s3" + sep + "netflow.dat";
  const std::string masked = folder + sep + "***" + sep + "netflow.dat";
  makeOldFile(1, kKey, /*wal=*/true);
  RawDb holder(file, kKey);
  ASSERT_EQ(holder.text("SELECT text FROM note"), "old history");
  env.failDelete = true;
  env.failMove = true;

  Helper h(makeNotes(file), YM_W("lock"), kKey);
  EXPECT_EQ(notes(h), (std::vector<std::string>{"old history"}));
  EXPECT_EQ(env.messages(2), (std::vector<std::string>{"open sqlite file[ " + masked + " ] \n"}));
  // Written out rather than taken from mismatchLine, which would contain the unmasked path.
  std::vector<std::string> expected{"storage[ " + masked + " ] version[ 1 ], mismatch with[ 2 ], discard \n"};
  for (const char* suffix : {"-shm", "-wal", ""}) {
    expected.push_back("delete file[ " + masked + suffix + " ], error[ 32 ] \n");
    expected.push_back("rename file[ " + masked + suffix + ".discard-" + env.uuid + " ], error[ 32 ] \n");
  }
  // Not filtered by function, so an extra line at this level, masked or not, fails the test: one
  // mismatch line and six discard lines, seven in total.
  EXPECT_EQ(env.messages(4), expected);
}

TEST_F(OpenHelperTest, WhenDeleteFailsTheFileIsMovedAside) {
  makeOldFile(3);
  // failMove stays off, so the rename succeeds and frees the name for a new database.
  env.failDelete = true;
  Helper h(makeNotes(file), YM_W("lock"), kKey);
  EXPECT_TRUE(notes(h).empty());
  EXPECT_TRUE(ymtest::fileExists(file + ".discard-" + env.uuid));
}

// A busy file must not cost the history: the error reaches the caller and
// nothing is removed.
TEST_F(OpenHelperTest, BusyFileIsNotDiscarded) {
  // The version matches, which leaves the lock as the one possible reason to discard.
  makeOldFile(2);
  RawDb writer(file, kKey);
  // The file is not in WAL mode, where readers would get past a writer; here the exclusive
  // transaction shuts them out as well.
  ASSERT_EQ(writer.exec("BEGIN EXCLUSIVE; INSERT INTO note (text) VALUES ('pending')"), SQLITE_OK);

  Helper h(makeNotes(file), YM_W("lock"), kKey);
  try {
    h.get_storage();
    FAIL() << "expected the busy error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().category(), error_category());
    EXPECT_EQ(e.code().value(), SQLITE_BUSY);
  }
  EXPECT_TRUE(env.deleted().empty());
  EXPECT_TRUE(env.moved().empty());
  // An unreadable file logs two lines; the missing second one shows that the version comparison
  // was not reached.
  EXPECT_EQ(env.messages(4, "sqlite_helper::open_storage").size(), 1u);  // the exception line only
  EXPECT_EQ(h.storage.retain_count(), 1);  // counts as open from the kept connection on

  // Frees the lock and drops the 'pending' row. The same helper then reads the history, so a busy
  // open does not spoil it for later use.
  writer.exec("ROLLBACK");
  EXPECT_EQ(notes(h), (std::vector<std::string>{"old history"}));
}

TEST_F(OpenHelperTest, FileThatCannotBeOpenedIsNotDiscarded) {
  // A folder where the file should be: it can be neither opened nor read.
  const std::string blocked = folder + "/blocked.dat";
  // The inner folder gives the check below something to find if the blocked path were cleared.
  std::filesystem::create_directories(blocked + "/inside");
  Helper h(makeNotes(blocked), YM_W("lock"), kKey);
  EXPECT_THROW(h.get_storage(), std::system_error);
  EXPECT_TRUE(env.deleted().empty());
  EXPECT_TRUE(env.moved().empty());
  EXPECT_TRUE(ymtest::fileExists(blocked + "/inside"));
  EXPECT_EQ(h.storage.retain_count(), 1);
  EXPECT_THROW(h.get_storage().select(&Note::text), std::system_error);  // not opened again; statements fail
}

TEST_F(OpenHelperTest, EmptyKeyGivesAPlainFileWithoutKeyDerivation) {
  Helper h(makeNotes(file), YM_W("lock"), "");
  std::vector<std::string> seen;
  h.storage.observe_statements([&](const std::string& sql) { seen.push_back(sql); });
  h.get_storage().insert(Note{0, "plain"});
  for (const std::string& sql : seen) EXPECT_EQ(sql.find("kdf_iter"), std::string::npos) << sql;
  // rfind with position 0 tests for a prefix: a plain SQLite file starts with this text, which the
  // keyed file above must not contain.
  EXPECT_EQ(ymtest::readFileBytes(file).rfind("SQLite format 3", 0), 0u);
}

TEST_F(OpenHelperTest, KeyedOpensDeriveTheKeyAtEveryOpen) {
  Helper h(makeNotes(file), YM_W("lock"), kKey);
  std::vector<std::string> seen;
  h.storage.observe_statements([&](const std::string& sql) { seen.push_back(sql); });
  h.get_storage();
  // Once on each connection from the one the count is stored on: two
  // short-lived ones, then the kept connection (per connection:
  // connection_steps_test.cpp).
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "PRAGMA kdf_iter = 10000"), 3);
  // The count has to be set before the first access to the file, since that is when the engine
  // derives the key.
  EXPECT_EQ(seen.front(), "PRAGMA kdf_iter = 10000");
}

// The salt a keyed open starts from: the file's first 16 bytes, and none
// for a file that has none to give.
TEST(CipherSalt, IsTheFilesFirstBytesAndNothingForAPlainOrMissingFile) {
  const std::string folder = ymtest::freshDbFolder("salt-cases");
  const std::string keyed = folder + "/keyed.dat";
  const std::string plain = folder + "/plain.dat";
  const std::string shorter = folder + "/short.dat";
  {
    RawDb db(keyed, "salt-key");
    // SQLite writes nothing to a new file until the first change, so without a table there would
    // be no bytes to read a salt from. The block closes the connection before the file is read.
    ASSERT_EQ(db.exec("CREATE TABLE t(x)"), SQLITE_OK);
  }
  {
    RawDb db(plain, "");
    ASSERT_EQ(db.exec("CREATE TABLE t(x)"), SQLITE_OK);
  }
  // Ten bytes, six short of a salt.
  ymtest::writeFileBytes(shorter, "0123456789");
  sqlite_helper::cipher_salt salt{};
  ASSERT_TRUE(sqlite_helper::read_cipher_salt(keyed, salt));
  EXPECT_EQ(std::string(salt.begin(), salt.end()), ymtest::readFileBytes(keyed).substr(0, salt.size()));
  // The header text of a plain file with its closing zero is exactly 16 bytes, the size of a salt,
  // so it has to be recognised and refused rather than returned.
  EXPECT_FALSE(sqlite_helper::read_cipher_salt(plain, salt)) << "a plain file carries no salt";
  EXPECT_FALSE(sqlite_helper::read_cipher_salt(shorter, salt));
  EXPECT_FALSE(sqlite_helper::read_cipher_salt(folder + "/missing.dat", salt));
  EXPECT_FALSE(sqlite_helper::read_cipher_salt(folder, salt)) << "a folder";
  EXPECT_FALSE(sqlite_helper::read_cipher_salt("", salt));
  ymtest::removeFolder(folder);
}

}  // namespace
