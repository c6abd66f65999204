// The typed mapping layer: statements, transactions, schema upkeep, errors.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <system_error>

#include "db_test_env.h"
#include "sqlite/storage.h"

namespace {

using namespace sqlite;

// A row with signed, unsigned, narrow and text members, so that each kind of conversion is
// exercised. Tests leave id at 0 and expect the engine to number the rows.
struct Item {
  uint64_t id = 0;
  uint64_t timestamp = 0;
  std::string name;
  uint16_t port = 0;
  int64_t delta = 0;
};

// A second table, there to show that upkeep of "item" leaves its neighbour alone.
struct Other {
  uint64_t id = 0;
  std::string label;
};

// Column order and types here must agree with the CREATE statements and the hand-written tables
// the schema tests compare against. The index is declared ahead of its table on purpose: the
// synchronisation has to put them in a workable order.
storage makeItems(const std::string& file) {
  return make_storage(file,
                      make_index("idx_item_name", &Item::name, &Item::timestamp),
                      make_table("item", make_column("id", &Item::id, primary_key(), autoincrement()),
                                 make_column("timestamp", &Item::timestamp), make_column("name", &Item::name),
                                 make_column("port", &Item::port), make_column("delta", &Item::delta)),
                      make_table("other", make_column("id", &Other::id, primary_key(), autoincrement()),
                                 make_column("label", &Other::label)));
}

// Each test works on a database file in a folder of its own, so no rows or schema carry over. The
// file does not exist until a storage or raw() first opens it.
class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = ymtest::freshDbFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    file = folder + "/items.db";
  }

  void TearDown() override { ymtest::removeFolder(folder); }

  // Runs one statement on a connection of the test's own.
  void raw(const std::string& sql) {
    // This connection bypasses the mapping layer, so a test can prepare tables that the
    // declarations would never produce. It is closed again before the storage under test opens the
    // file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by the engine and has to go back through its own free function;
    // after a success it is null, which that function accepts.
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // As a member it is installed before SetUp and removed after TearDown, so log lines from the
  // whole test are captured.
  ymtest::DbTestEnv env;
  std::string folder;
  std::string file;
};

// Leaves id and delta at 0; a test that cares about delta sets it afterwards.
Item item(uint64_t ts, std::string name, uint16_t port = 0) {
  Item i;
  i.timestamp = ts;
  i.name = std::move(name);
  i.port = port;
  return i;
}

TEST_F(MappingTest, InsertSelectUpdateRemove) {
  storage s = makeItems(file);
  s.sync_schema(false);
  // The value returned is the new row's id, counted from 1 in a fresh table. The rows go in out of
  // timestamp order so that the sorting below cannot pass by accident.
  EXPECT_EQ(s.insert(item(30, "b", 443)), 1);
  EXPECT_EQ(s.insert(item(10, "a", 80)), 2);
  EXPECT_EQ(s.insert(item(20, "a", 8080)), 3);

  // Two rows are named "a": timestamp 10 with id 2, then timestamp 20 with id 3. The order is that
  // of the timestamps, not of the ports or names.
  auto rows = s.get_all<Item>(where(c(&Item::name) == "a"), order_by(&Item::timestamp));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 2u);
  EXPECT_EQ(rows[0].port, 80);
  EXPECT_EQ(rows[1].timestamp, 20u);

  // The lower bound is included and the upper one is not: 10 and 20 match, 30 does not. Descending
  // order puts 20, port 8080, first.
  EXPECT_EQ(s.select(&Item::port, where(c(&Item::timestamp) >= 10 && c(&Item::timestamp) < 30),
                     order_by(&Item::timestamp).desc()),
            (std::vector<uint16_t>{8080, 80}));
  EXPECT_EQ(s.select(distinct(&Item::name), order_by(&Item::name)), (std::vector<std::string>{"a", "b"}));
  // Sorted, the timestamps are 10, 20, 30; skipping one and taking one leaves 20.
  EXPECT_EQ(s.select(&Item::timestamp, order_by(&Item::timestamp), limit(1, offset(1))),
            (std::vector<uint64_t>{20}));

  Item changed = rows[0];
  changed.timestamp = 99;
  // The row is found by its primary key: the copy still carries id 2, so that row's timestamp goes
  // from 10 to 99.
  s.update(changed);
  EXPECT_EQ(s.get_all<Item>(where(c(&Item::id) == 2))[0].timestamp, 99u);

  // The timestamps are now 30, 99 and 20 for ids 1, 2 and 3, so only id 2 survives the condition.
  s.remove_all<Item>(where(c(&Item::timestamp) < 50));
  EXPECT_EQ(s.select(&Item::id), (std::vector<uint64_t>{2}));
}

TEST_F(MappingTest, SumIsEmptyOverNoRows) {
  storage s = makeItems(file);
  s.sync_schema(false);
  // SUM over no rows is NULL in SQL, and the empty optional keeps that apart from a true total of
  // 0.
  EXPECT_FALSE(s.sum(&Item::port).has_value());
  s.insert(item(1, "a", 1000));
  s.insert(item(2, "a", 2500));
  s.insert(item(3, "b", 7));
  // 1000 + 2500; the 7 belongs to "b" and must stay out.
  EXPECT_EQ(s.sum(&Item::port, where(c(&Item::name) == "a")).value(), 3500.0);
}

TEST_F(MappingTest, ValuesTravelAsParametersAndKeepTheirBits) {
  storage s = makeItems(file);
  s.sync_schema(false);
  // Pasted into the statement's text, the quote would end the literal and the rest would run as
  // SQL. Bound as a parameter it is only a value, both when inserted and when compared in the
  // condition below.
  const std::string hostile = "x'); DROP TABLE item; --\"";
  // The engine's integers are signed 64-bit, so UINT64_MAX has no positive counterpart there; its
  // bits are those of -1 and must convert back unchanged. 65535 and -42 check the narrow unsigned
  // and the signed column.
  Item big = item(UINT64_MAX, hostile, 65535);
  big.delta = -42;
  s.insert(big);
  auto rows = s.get_all<Item>(where(c(&Item::name) == hostile));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].timestamp, UINT64_MAX);
  EXPECT_EQ(rows[0].port, 65535);
  EXPECT_EQ(rows[0].delta, -42);
}

TEST_F(MappingTest, TransactionGuardRollsBackWhenAnExceptionLeaves) {
  storage s = makeItems(file);
  s.sync_schema(false);
  try {
    auto guard = s.transaction_guard();
    s.insert(item(1, "kept?"));
    // Unwinding destroys the guard before the handler is entered, so the uncommitted transaction
    // has already ended when the table is read below.
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(s.get_all<Item>().empty());
  {
    auto guard = s.transaction_guard();
    s.insert(item(1, "a"));
    s.insert(item(2, "b"));
    // Without this call the end of the block would undo both inserts, as in the first half of the
    // test.
    guard.commit();
  }
  EXPECT_EQ(s.get_all<Item>().size(), 2u);
}

TEST_F(MappingTest, ConnectionOpensAroundEachCallUnlessKeptOpen) {
  storage s = makeItems(file);
  // Building a storage only records the declarations; neither a connection nor a file exists until
  // a call needs one.
  EXPECT_EQ(s.retain_count(), 0);
  EXPECT_FALSE(ymtest::fileExists(file));
  s.sync_schema(false);
  EXPECT_EQ(s.retain_count(), 0);
  EXPECT_TRUE(ymtest::fileExists(file));  // created by the open flags
  s.open_forever();
  EXPECT_EQ(s.retain_count(), 1);
  EXPECT_TRUE(s.is_opened_forever());
  s.insert(item(1, "a"));
  // The insert borrows the kept connection and gives back only its own hold, so the count returns
  // to 1 and not to 0.
  EXPECT_EQ(s.retain_count(), 1);

  storage copy(s);  // declarations and settings, no connection
  EXPECT_EQ(copy.retain_count(), 0);
  // The copy opens a connection of its own for this call and sees the row because the insert is
  // already committed.
  EXPECT_EQ(copy.get_all<Item>().size(), 1u);
}

TEST_F(MappingTest, FailedOpenOfAShortLivedConnectionLeavesItClosed) {
  // The engine creates a missing file but not a missing folder, so the open itself fails.
  storage s = makeItems(folder + "/missing-folder/items.db");
  try {
    s.user_version();
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().category(), error_category());
    EXPECT_EQ(e.code().value(), SQLITE_CANTOPEN);
  }
  // The hold taken for the failed call must be released again, or the storage would count a
  // connection it does not have.
  EXPECT_EQ(s.retain_count(), 0);
}

TEST_F(MappingTest, FailedPrepareIsLoggedThenRaised) {
  storage s = makeItems(file);  // never synchronised: the tables are missing
  try {
    s.get_all<Item>();
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().category(), error_category());
    EXPECT_EQ(e.code().value(), SQLITE_ERROR);
    // std::system_error normally adds the code's generic text to the message; the exact comparison
    // shows that nothing is added here.
    EXPECT_STREQ(e.what(), "no such table: item");  // the engine's message, once
  }
  // One failure gives one log line, written where the prepare fails and not again as the exception
  // travels up.
  ASSERT_EQ(env.logs().size(), 1u);
  EXPECT_EQ(env.logs()[0].level, 2);
  EXPECT_NE(env.logs()[0].function.find("sqlite::storage::prepare"), std::string::npos) << env.logs()[0].function;
  EXPECT_EQ(env.logs()[0].message,
            "prepare sql[ SELECT \"id\", \"timestamp\", \"name\", \"port\", \"delta\" FROM \"item\" ], rc[ 1 ] \n");
}

// The error carries the engine's own message once, whether or not it is
// also the generic text of its code, and keeps the code; a copy keeps both.
TEST(SqliteError, WhatIsTheEnginesMessageOnce) {
  // With no connection to ask, the text comes from the result code alone.
  const sqlite_error generic = make_error(nullptr, SQLITE_NOTADB);
  EXPECT_STREQ(generic.what(), sqlite3_errstr(SQLITE_NOTADB));
  EXPECT_EQ(generic.code(), make_error_code(SQLITE_NOTADB));
  const sqlite_error copy = generic;
  EXPECT_STREQ(copy.what(), sqlite3_errstr(SQLITE_NOTADB));
  EXPECT_TRUE(is_error(copy, SQLITE_NOTADB));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  ASSERT_NE(sqlite3_exec(db, "SELECT * FROM missing", nullptr, nullptr, nullptr), SQLITE_OK);
  // The connection's last error is replaced by later calls on it, so the code and message are
  // taken straight after the failed statement.
  const sqlite_error specific = make_error(db, sqlite3_errcode(db));
  EXPECT_STREQ(specific.what(), "no such table: missing");
  EXPECT_EQ(specific.code().value(), SQLITE_ERROR);
  sqlite3_close(db);
}

TEST_F(MappingTest, PragmasAndRecordedJournalMode) {
  storage s = makeItems(file);
  // A new database file starts with user_version 0.
  EXPECT_EQ(s.user_version(), 0);
  s.user_version(7);
  EXPECT_EQ(s.user_version(), 7);
  std::vector<std::string> seen;
  s.observe_statements([&](const std::string& sql) { seen.push_back(sql); });
  s.journal_mode(journal_mode::wal);
  // Drops what setting the mode itself ran, so that only the statements of the next open remain.
  seen.clear();
  s.user_version();  // a new open repeats the recorded mode before anything else
  EXPECT_EQ(seen, (std::vector<std::string>{"PRAGMA journal_mode = WAL", "PRAGMA user_version"}));
}

TEST_F(MappingTest, SyncCreatesTablesBeforeTheirIndexes) {
  storage s = makeItems(file);
  std::vector<std::string> seen;
  s.observe_statements([&](const std::string& sql) {
    // Keeps only statements that begin with CREATE; the queries that inspect the existing schema
    // would otherwise be in the list.
    if (sql.rfind("CREATE", 0) == 0) seen.push_back(sql);
  });
  auto results = s.sync_schema(false);
  EXPECT_EQ(results.at("item"), sync_result::new_table_created);
  // The expected order is the reverse of the declarations in makeItems: "other", "item", then the
  // index, which needs "item" to exist.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "CREATE TABLE \"other\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"label\" TEXT NOT NULL)",
                      "CREATE TABLE \"item\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"timestamp\" INTEGER "
                      "NOT NULL, \"name\" TEXT NOT NULL, \"port\" INTEGER NOT NULL, \"delta\" INTEGER NOT NULL)",
                      "CREATE INDEX IF NOT EXISTS \"idx_item_name\" ON \"item\" (\"name\", \"timestamp\")"}));
  s.insert(item(1, "kept"));
  // A second run compares the file with the same declarations, finds no difference and leaves the
  // row in place.
  EXPECT_EQ(s.sync_schema(false).at("item"), sync_result::already_in_sync);
  EXPECT_EQ(s.get_all<Item>().size(), 1u);
}

// A table in the file that differs from the declaration in any way is
// dropped and made anew; the other tables keep their rows.
TEST_F(MappingTest, SyncDropsADifferingTableOnly) {
  // `table` holds the column definitions of the old "item" table. Text that does not begin with
  // "id " gets the usual key column put in front, and an empty text stands for a table whose id is
  // not a primary key.
  struct Case {
    const char* what;
    const char* table;
    bool recreated;
  };
  const char* const full = "timestamp INTEGER NOT NULL, name TEXT NOT NULL, port INTEGER NOT NULL, delta INTEGER NOT NULL";
  const std::string id = "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ";
  const Case cases[] = {
      {"same, types in lower case", "id integer primary key autoincrement not null, timestamp integer not null, "
                                    "name text not null, port integer not null, delta integer not null", false},
      {"differently typed column", "timestamp TEXT NOT NULL, name TEXT NOT NULL, port INTEGER NOT NULL, "
                                   "delta INTEGER NOT NULL", true},
      {"missing column", "timestamp INTEGER NOT NULL, name TEXT NOT NULL, delta INTEGER NOT NULL", true},
      {"renamed column", "timestamp INTEGER NOT NULL, name TEXT NOT NULL, portnumber INTEGER NOT NULL, "
                         "delta INTEGER NOT NULL", true},
      {"extra column", "timestamp INTEGER NOT NULL, name TEXT NOT NULL, port INTEGER NOT NULL, "
                       "delta INTEGER NOT NULL, more TEXT", true},
      {"nullable column", "timestamp INTEGER, name TEXT NOT NULL, port INTEGER NOT NULL, delta INTEGER NOT NULL", true},
      {"column with a default", "timestamp INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL, port INTEGER NOT NULL, "
                                "delta INTEGER NOT NULL", true},
      {"no primary key", "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts from no file; on the first pass there is nothing to remove, and the result
    // is ignored.
    std::remove(file.c_str());
    std::string table = k.table;
    if (table.empty()) {
      table = std::string("id INTEGER NOT NULL, ") + full;
    } else if (table.rfind("id ", 0) != 0) {
      table = id + table;
    }
    // The old row fills every column of the old table that is NOT NULL.
    const bool hasPort = table.find("port INTEGER") != std::string::npos || table.find("port integer") != std::string::npos;
    // The renamed column needs its own check: "portnumber INTEGER" does not contain "port
    // INTEGER", so hasPort is false for it and the insert without any port would break its NOT
    // NULL rule.
    const bool hasNumber = table.find("portnumber") != std::string::npos;
    const std::string old = hasNumber ? "INSERT INTO item (id, timestamp, name, portnumber, delta) VALUES (1, 1, 'old', 1, 1);"
                            : hasPort ? "INSERT INTO item (id, timestamp, name, port, delta) VALUES (1, 1, 'old', 1, 1);"
                                      : "INSERT INTO item (id, timestamp, name, delta) VALUES (1, 1, 'old', 1);";
    // The row in "other" is the witness: that table already matches its declaration, so its row
    // must survive whatever happens to "item".
    raw("CREATE TABLE item (" + table + ");" + old +
        "CREATE TABLE other (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, label TEXT NOT NULL);"
        "INSERT INTO other (label) VALUES ('stays');");
    storage s = makeItems(file);
    auto results = s.sync_schema(false);
    EXPECT_EQ(results.at("item"), k.recreated ? sync_result::dropped_and_recreated : sync_result::already_in_sync);
    // Recreating the table loses the old row, while a table left alone still has it; the count
    // therefore confirms the reported result.
    EXPECT_EQ(s.get_all<Item>().size(), k.recreated ? 0u : 1u);
    EXPECT_EQ(s.select(&Other::label), (std::vector<std::string>{"stays"}));
    s.insert(item(5, "fits"));  // the table now has the declared shape
  }
}

}  // namespace
