// What reaches each connection the encrypted-database helper opens: the key
// and the iteration pragma once per connection, before anything else.
//
// The program is linked with the engine's open, close, key and prepare
// calls wrapped (see CMakeLists.txt), so every call the mapping layer makes
// is seen as it reaches the engine, connection by connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "db_test_env.h"
#include "sqlite/sqlite3_open.h"

extern "C" {
int __real_sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs);
int __real_sqlite3_close(sqlite3* db);
int __real_sqlite3_key(sqlite3* db, const void* key, int length);
int __real_sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
}

namespace {

// One connection from its open to its close: what was done on it, in order.
struct Connection {
  std::string file;
  std::vector<std::string> steps;  // "key <length>" or a statement's text
};

struct Trace {
  std::mutex mutex;
  std::vector<Connection> connections;
  std::map<sqlite3*, size_t> open;  // handle -> its connection
  void step(sqlite3* db, std::string what) {
    std::lock_guard<std::mutex> hold(mutex);
    auto at = open.find(db);
    if (at != open.end()) connections[at->second].steps.push_back(std::move(what));
  }
};

Trace& trace() {
  static Trace* t = new Trace;
  return *t;
}

}  // namespace

extern "C" {

int __wrap_sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs) {
  const int rc = __real_sqlite3_open_v2(file, db, flags, vfs);
  if (*db) {
    Trace& t = trace();
    std::lock_guard<std::mutex> hold(t.mutex);
    t.connections.push_back({file ? file : "", {}});
    t.open[*db] = t.connections.size() - 1;
  }
  return rc;
}

int __wrap_sqlite3_close(sqlite3* db) {
  {
    Trace& t = trace();
    std::lock_guard<std::mutex> hold(t.mutex);
    t.open.erase(db);
  }
  return __real_sqlite3_close(db);
}

int __wrap_sqlite3_key(sqlite3* db, const void* key, int length) {
  trace().step(db, "key " + std::to_string(length));
  return __real_sqlite3_key(db, key, length);
}

int __wrap_sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
  trace().step(db, bytes < 0 ? std::string(sql) : std::string(sql, static_cast<size_t>(bytes)));
  return __real_sqlite3_prepare_v2(db, sql, bytes, stmt, tail);
}

}  // extern "C"

namespace {

using namespace sqlite;

struct Note {
  uint64_t id = 0;
  std::string text;
};

storage makeNotes(const std::string& file) {
  return make_storage(file, make_table("note", make_column("id", &Note::id, primary_key(), autoincrement()),
                                       make_column("text", &Note::text)));
}

struct NoLock {
  explicit NoLock(const ym::wstring&) {}
};

using Helper = sqlite_helper::storage_t<storage, 2, 0, NoLock>;

const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kKeyStep = "key " + std::to_string(kKey.size());
const std::string kKdfStep = "PRAGMA kdf_iter = 10000";

class ConnectionStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ymtest::freshDbFolder("steps");
    file_ = folder_ + "/netflow.dat";
  }
  void TearDown() override { ymtest::removeFolder(folder_); }

  // The connections opened on the test's file since the last call.
  std::vector<Connection> connectionsSinceLast() {
    Trace& t = trace();
    std::lock_guard<std::mutex> hold(t.mutex);
    std::vector<Connection> mine;
    for (size_t i = seen_; i < t.connections.size(); ++i) {
      if (t.connections[i].file == file_) mine.push_back(t.connections[i]);
    }
    seen_ = t.connections.size();
    return mine;
  }

  static size_t count(const std::vector<std::string>& steps, const std::string& step) {
    size_t n = 0;
    for (const std::string& s : steps) n += s == step;
    return n;
  }

  ymtest::DbTestEnv env_;
  std::string folder_;
  std::string file_;
  size_t seen_ = 0;
};

// The open sequence: the key on a short-lived connection, the iteration
// count on a second one, the version read on a third, then the kept one;
// each has the key once and (from the second on) the pragma once, first.
TEST_F(ConnectionStepsTest, TheKeyAndTheIterationCountReachEachConnectionOnce) {
  for (const char* what : {"a new file", "a file of this version"}) {
    SCOPED_TRACE(what);
    connectionsSinceLast();
    {
      Helper h(makeNotes(file_), YM_W("lock"), kKey);
      h.get_storage().insert(Note{0, "row"});
    }
    const std::vector<Connection> opened = connectionsSinceLast();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].steps, (std::vector<std::string>{kKeyStep}));
    EXPECT_EQ(opened[1].steps, (std::vector<std::string>{kKeyStep, kKdfStep}));
    EXPECT_EQ(opened[2].steps, (std::vector<std::string>{kKeyStep, kKdfStep, "PRAGMA user_version"}));
    const std::vector<std::string>& kept = opened[3].steps;
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[0], kKeyStep);
    EXPECT_EQ(kept[1], kKdfStep);
    EXPECT_EQ(count(kept, kKeyStep), 1u);
    EXPECT_EQ(count(kept, kKdfStep), 1u);
    EXPECT_EQ(count(kept, "PRAGMA journal_mode = WAL"), 1u);
  }
}

TEST_F(ConnectionStepsTest, WithoutAKeyNeitherStepReachesAnyConnection) {
  {
    Helper h(makeNotes(file_), YM_W("lock"), "");
    h.get_storage().insert(Note{0, "row"});
  }
  const std::vector<Connection> opened = connectionsSinceLast();
  ASSERT_EQ(opened.size(), 2u);  // the version read, then the kept one
  for (const Connection& c : opened) {
    for (const std::string& step : c.steps) {
      EXPECT_NE(step.rfind("key ", 0), 0u) << step;
      EXPECT_NE(step.rfind("PRAGMA kdf_iter", 0), 0u) << step;
    }
  }
}

// Settings given while a connection is already open are applied to it
// directly, once, and by the open steps to every later connection.
TEST_F(ConnectionStepsTest, SettingsGivenOnAnOpenConnectionAreAppliedOnceToIt) {
  storage s = makeNotes(file_);
  s.open_forever();
  s.key(kKey);
  s.kdf_iter(10000);
  s.journal_mode(journal_mode::wal);
  storage later(s);  // the settings without the connection
  later.user_version();
  const std::vector<Connection> opened = connectionsSinceLast();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].steps, (std::vector<std::string>{kKeyStep, kKdfStep, "PRAGMA journal_mode = WAL"}));
  EXPECT_EQ(opened[1].steps,
            (std::vector<std::string>{kKeyStep, kKdfStep, "PRAGMA journal_mode = WAL", "PRAGMA user_version"}));
}

// ---- the derived key, reused ---------------------------------------------------

const std::string kRawKeyStep = "key 99";  // x'<64 hex key><32 hex salt>'

class KeyReuseTest : public ConnectionStepsTest {
 protected:
  void SetUp() override {
    ConnectionStepsTest::SetUp();
    ymtest::countEngineDerivations();
    sqlite_helper::key_cache::instance().clear();
  }
  void TearDown() override {
    EXPECT_TRUE(logsHoldNoKeyMaterial());
    sqlite_helper::key_cache::instance().clear();
    ConnectionStepsTest::TearDown();
  }

  // A file left by an earlier run: the passphrase's own, holding `text`.
  void makeFile(const std::string& text, const std::string& key = kKey) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_ + suffix);
    {
      ymtest::RawDb db(file_, key);
      db.exec("CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, text TEXT NOT NULL);"
              "INSERT INTO note (text) VALUES ('" + text + "'); PRAGMA user_version = 2");
    }
    salts_.push_back(saltHex());
    connectionsSinceLast();
  }

  std::string saltHex() const {
    const std::string bytes = ymtest::readFileBytes(file_).substr(0, 16);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    return hex;
  }

  unsigned derivations() const {
    return ymtest::engineDerivations() + sqlite_helper::cipher_key_derivations().load();
  }

  // One session as a caller of the helper holds it: prepared before the
  // lock, then opened; gives the notes it reads.
  std::vector<std::string> session(const std::function<void()>& beforeOpen = {}) {
    Helper h(makeNotes(file_), YM_W("lock"), kKey);
    h.prepare_open();
    if (beforeOpen) beforeOpen();
    return h.get_storage().select(&Note::text);
  }

  bool logsHoldNoKeyMaterial() const {
    for (const auto& r : env_.logs()) {
      if (r.message.find(kKey) != std::string::npos || r.message.find("x'") != std::string::npos) return false;
      for (const std::string& salt : salts_) {
        if (r.message.find(salt) != std::string::npos) return false;
      }
    }
    return true;
  }

  std::vector<std::string> salts_;
};

// The passphrase's key is derived once for a file, outside every open;
// after that each session hands the engine the raw key, on the same four
// connections, and the engine derives nothing.
TEST_F(KeyReuseTest, AFileCostsOneDerivationPerProcess) {
  makeFile("earlier");
  const unsigned before = derivations();
  const unsigned engineBefore = ymtest::engineDerivations();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(session(), (std::vector<std::string>{"earlier"}));
    const std::vector<Connection> opened = connectionsSinceLast();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].steps, (std::vector<std::string>{kRawKeyStep}));
    EXPECT_EQ(opened[1].steps, (std::vector<std::string>{kRawKeyStep, kKdfStep}));
    EXPECT_EQ(opened[2].steps, (std::vector<std::string>{kRawKeyStep, kKdfStep, "PRAGMA user_version"}));
    EXPECT_EQ(opened[3].steps.at(0), kRawKeyStep);
    EXPECT_EQ(count(opened[3].steps, kKdfStep), 1u);
  }
  EXPECT_EQ(derivations() - before, 1u);
  EXPECT_EQ(ymtest::engineDerivations() - engineBefore, 0u);
  // What the raw key wrote, the passphrase reads.
  ymtest::RawDb check(file_, kKey);
  EXPECT_EQ(check.text("SELECT COUNT(*) FROM note"), "1");
  EXPECT_TRUE(env_.messages(4).empty());
}

// A new file has no salt yet: the first session creates it with the
// passphrase; the next one derives once and reuses from then on.
TEST_F(KeyReuseTest, ANewFileIsCreatedWithThePassphraseThenReused) {
  const unsigned engineBefore = ymtest::engineDerivations();
  EXPECT_TRUE(session().empty());
  EXPECT_GE(ymtest::engineDerivations() - engineBefore, 1u);  // the engine's, as the file was written
  for (const Connection& c : connectionsSinceLast()) EXPECT_EQ(c.steps.at(0), kKeyStep);
  salts_.push_back(saltHex());
  const unsigned before = derivations();
  session();
  session();
  for (const Connection& c : connectionsSinceLast()) EXPECT_EQ(c.steps.at(0), kRawKeyStep);
  EXPECT_EQ(derivations() - before, 1u);
}

// The file was replaced (another salt) between the preparation and the
// open: the raw key fails unseen, the passphrase opens the new file, and
// nothing is logged, discarded or stamped on account of the failure.
TEST_F(KeyReuseTest, AReplacedFileFallsBackToThePassphraseAndOpens) {
  makeFile("first");
  session();
  connectionsSinceLast();
  EXPECT_EQ(session([&] { makeFile("second"); }), (std::vector<std::string>{"second"}));
  ASSERT_NE(salts_[0], salts_[1]);
  const std::vector<Connection> opened = connectionsSinceLast();
  ASSERT_EQ(opened.size(), 7u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(opened[i].steps.at(0), kRawKeyStep) << i;
  EXPECT_EQ(opened[3].steps, (std::vector<std::string>{kKeyStep}));
  EXPECT_EQ(opened[4].steps, (std::vector<std::string>{kKeyStep, kKdfStep}));
  EXPECT_EQ(opened[5].steps, (std::vector<std::string>{kKeyStep, kKdfStep, "PRAGMA user_version"}));
  EXPECT_EQ(opened[6].steps.at(0), kKeyStep);
  EXPECT_TRUE(env_.messages(4).empty());
  EXPECT_TRUE(env_.deleted().empty());
  // The new salt costs one derivation, then is reused.
  const unsigned before = derivations();
  EXPECT_EQ(session(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(session(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(derivations() - before, 1u);
}

// Where the raw key fails because the file cannot be read under this
// passphrase at all, the open goes on exactly as without the raw key: the
// same log lines, the same discard, a fresh database.
TEST_F(KeyReuseTest, AnUnreadableFileIsDecidedByThePassphraseAsBefore) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"another key", [this] { makeFile("theirs", "another passphrase"); }},
      {"damaged after its salt, with its key kept",
       [this] {
         makeFile("ours");
         session();
         std::string bytes = ymtest::readFileBytes(file_);
         for (size_t i = 16; i < 1024 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
         ymtest::writeFileBytes(file_, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> withoutReuse;
    for (bool reuse : {false, true}) {
      sqlite_helper::key_cache::instance().clear();
      c.spoil();
      env_.clearLogs();
      env_.clearDeleted();
      {
        Helper h(makeNotes(file_), YM_W("lock"), kKey);
        if (reuse) h.prepare_open();
        EXPECT_TRUE(h.get_storage().select(&Note::text).empty());
      }
      std::vector<std::string> lines = env_.messages(4);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find("open storage[ " + file_ + " ], exception[ "), std::string::npos) << lines[0];
      EXPECT_EQ(lines[1], "storage[ " + file_ + " ] version[ -1 ], mismatch with[ 2 ], discard \n");
      EXPECT_FALSE(env_.deleted().empty());
      if (reuse) {
        EXPECT_EQ(lines, withoutReuse);
      } else {
        withoutReuse = lines;
      }
    }
  }
}

// A file of another version, read through the raw key, is discarded as
// before, and the file made in its place draws a salt of its own (the raw
// key carries the old one): the kept connection has the passphrase.
TEST_F(KeyReuseTest, AFileOfAnotherVersionMakesWayForOneWithAFreshSalt) {
  makeFile("old");
  {
    ymtest::RawDb db(file_, kKey);
    db.exec("PRAGMA user_version = 1");
  }
  connectionsSinceLast();
  EXPECT_TRUE(session().empty());
  const std::vector<Connection> opened = connectionsSinceLast();
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[2].steps, (std::vector<std::string>{kRawKeyStep, kKdfStep, "PRAGMA user_version"}));
  EXPECT_EQ(opened[3].steps.at(0), kKeyStep);
  EXPECT_EQ(env_.messages(4),
            (std::vector<std::string>{"storage[ " + file_ + " ] version[ 1 ], mismatch with[ 2 ], discard \n"}));
  salts_.push_back(saltHex());
  EXPECT_NE(salts_[1], salts_[0]);
  EXPECT_EQ(session(), std::vector<std::string>{});
}

}  // namespace
