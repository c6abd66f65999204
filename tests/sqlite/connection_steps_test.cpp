// What reaches each connection the encrypted-database helper opens: the key
// and the iteration pragma once per connection, before anything else.
//
// The program is linked with the engine's open, close, key and prepare
// calls wrapped (see CMakeLists.txt), so every call the mapping layer makes
// is seen as it reaches the engine, connection by connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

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
    folder_ = dbtest::freshFolder("steps");
    file_ = folder_ + "/netflow.dat";
  }
  void TearDown() override { dbtest::removeFolder(folder_); }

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

  dbtest::DbTestEnv env_;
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

}  // namespace
