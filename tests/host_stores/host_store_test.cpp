// The host's encrypted stores: made, found again, brought forward, refused
// when newer, set aside when damaged, the owner's alone, under the lock the
// add-in's database lock is made as.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "store_scene.h"
#include "storage/database_location.h"
#include "stores/host_store.h"
#include "ym/platform/env.h"
#include "ymcore/utils/safe_lock_ipc.h"

namespace netflowhost {
namespace {

namespace fs = std::filesystem;
using ymtest::StoreScene;

// A store of notes; version 1 has one column, version 2 a second, version 3
// a table of its own.
StoreSchema notesSchema(int version) {
  // The schema a test hands to open. The version number picks both what a new store gets at once
  // and how many steps an older one goes through, so the two must end in the same tables.
  StoreSchema schema;
  schema.name = "notes";
  schema.version = version;
  schema.create = [version](StoreSql& sql) {
    // A new store gets the shape of its version at once. Version 2 already has the weight column
    // here, so running the step that adds it on top would fail on a duplicate column.
    sql.exec(version >= 2 ? "CREATE TABLE note (text TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 1)"
                          : "CREATE TABLE note (text TEXT NOT NULL)");
    if (version >= 3) sql.exec("CREATE TABLE tag (name TEXT PRIMARY KEY)");
  };
  // Step i brings version i + 1 to i + 2: the first adds the column of version 2, the second the
  // table of version 3. The order in the list is the order of the versions.
  schema.upgrades = {
      [](StoreSql& sql) { sql.exec("ALTER TABLE note ADD COLUMN weight INTEGER NOT NULL DEFAULT 1"); },
      [](StoreSql& sql) { sql.exec("CREATE TABLE tag (name TEXT PRIMARY KEY)"); },
  };
  // Keeps only the steps that lead up to this version: none for 1, one for 2, both for 3. Callers
  // pass 1 to 3, because 0 would wrap to a huge size and 4 would add a step with nothing in it.
  schema.upgrades.resize(static_cast<size_t>(version - 1));
  return schema;
}

// Names only the text column, so the same insert fits every version: from version 2 on the weight
// falls back to its default of 1. Through a reader's store it throws std::logic_error.
void addNote(HostStore& store, const std::string& text) {
  store.write([&](StoreSql& sql) {
    sqlite::statement st = sql.prepare("INSERT INTO note (text) VALUES (?)");
    st.bind(1, text);
    st.run();
  });
}

// Gives the texts in rowid order, which here is the order they were added in, so tests can compare
// whole lists. Damage met on the way comes out as an exception from read, not as a shorter list.
std::vector<std::string> notes(HostStore& store) {
  return store.read([](StoreSql& sql) {
    std::vector<std::string> out;
    sqlite::statement st = sql.prepare("SELECT text FROM note ORDER BY rowid");
    while (st.step()) out.push_back(st.column_text(0));
    return out;
  });
}

// Reads in binary so that no line ending is translated. A file that cannot be opened gives the
// empty string, the same as an empty file, so a test that needs the file to exist has to check
// that itself.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The stream closes on return, so the next open of the store sees the
// new bytes, and an empty string leaves a file of no length.
void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The files set aside beside `file`.
std::vector<fs::path> setAside(const fs::path& file) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().u8string();
    // rfind with position 0 matches only at the start of the name. A log or index set aside with
    // its file is left out, so one rebuild counts as one entry.
    if (name.rfind(file.filename().u8string() + ".damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      out.push_back(entry.path());
    }
  }
  return out;
}

class HostStoreTest : public StoreScene {};

TEST_F(HostStoreTest, IsMadeBesideTheDatabaseFolderAndFoundAgain) {
  {
    auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    EXPECT_EQ(store->opening(), StoreOpening::created);
    // Version 0 stands for nothing found: foundVersion tells what was there before the open, not
    // what the store has now.
    EXPECT_EQ(store->foundVersion(), 0);
    EXPECT_EQ(store->file(), databaseFile().parent_path().parent_path() / "netflow-host" / "notes.dat");
    addNote(*store, "first");
  }
  auto again = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
  EXPECT_EQ(again->opening(), StoreOpening::opened);
  EXPECT_EQ(again->foundVersion(), 1);
  EXPECT_EQ(notes(*again), std::vector<std::string>{"first"});
  EXPECT_TRUE(again->note().empty());
}

TEST_F(HostStoreTest, IsEncryptedUnderTheKeyTheAddinDerivesForTheUserAndSeed) {
  const std::string secret = "a-text-that-must-not-be-readable-on-disk";
  fs::path file;
  {
    auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    // Fifty rows give the counts below a number that neither an empty table nor the failure value
    // -1 could produce.
    for (int i = 0; i < 50; ++i) addNote(*store, secret);
    file = store->file();
  }
  // Nothing of the text on disk, in the file or its log.
  for (const fs::path& part : {file, fs::path(file.u8string() + "-wal")}) {
    // The log is normally gone once the last connection has closed, so its absence is no failure.
    if (fs::exists(part)) {
      EXPECT_EQ(bytesOf(part).find(secret), std::string::npos) << part;
    }
  }
  // Opens the file with the engine alone, past HostStore, and counts the rows under the given key.
  // It gives -1 when the table cannot be read; an empty key means that no key is set at all.
  auto countWith = [&](const std::string& key) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.u8string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    if (!key.empty()) {
      sqlite3_key(db, key.data(), static_cast<int>(key.size()));
      // These settings must follow the key and come before the first read. They have to match the
      // ones the store was made with, or even the right key would not open it.
      sqlite3_exec(db, "PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = 10000", nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* st = nullptr;
    int64_t count = -1;
    // Setting a key does not test it. A wrong one shows only here, where preparing the query first
    // has to read the schema from the file.
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM note", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      count = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
  };
  EXPECT_EQ(countWith(ymnetflowaction::makeDatabaseKey(ymtest::kStoreUser)), 50);
  EXPECT_EQ(countWith(""), -1);
  EXPECT_EQ(countWith(ymnetflowaction::makeDatabaseKey("another-user")), -1);
}

TEST_F(HostStoreTest, AnOlderStoreIsBroughtForwardStepByStepKeepingItsRows) {
  {
    auto v1 = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    addNote(*v1, "kept");
  }
  {
    auto v2 = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(2));
    EXPECT_EQ(v2->opening(), StoreOpening::upgraded);
    EXPECT_EQ(v2->foundVersion(), 1);
    EXPECT_EQ(notes(*v2), std::vector<std::string>{"kept"});
    // The new column is there, with its default for the old row.
    EXPECT_EQ(v2->read([](StoreSql& sql) {
      // One row was added under version 1, so the first row is the old one; -1 would mean that the
      // row was lost.
      sqlite::statement st = sql.prepare("SELECT weight FROM note");
      return st.step() ? st.column_int64(0) : -1;
    }),
              1);
  }
  // A store of version 1 made anew, opened by version 3: both steps, in order.
  // (closed first: an open file cannot be removed on every system)
  const fs::path file = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(2))->file();
  // Removed so that the next open makes a true version 1 store. Left in place, the version 2 file
  // would be refused by that older schema.
  fs::remove(file);
  { addNote(*HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1)), "older"); }
  auto v3 = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(3));
  EXPECT_EQ(v3->opening(), StoreOpening::upgraded);
  // The version before the steps ran, while user_version below gives the one after them: 1 and
  // then 3.
  EXPECT_EQ(v3->foundVersion(), 1);
  EXPECT_EQ(notes(*v3), std::vector<std::string>{"older"});
  EXPECT_EQ(v3->read([](StoreSql& sql) {
    sqlite::statement st = sql.prepare("PRAGMA user_version");
    return st.step() ? st.column_int64(0) : -1;
  }),
            3);
  // Needs the results of both steps: the tag table from the second and the weight column from the
  // first.
  v3->write([](StoreSql& sql) { sql.exec("INSERT INTO tag VALUES ('t'); INSERT INTO note (text, weight) VALUES ('n', 2)"); });
}

TEST_F(HostStoreTest, AStoreOfANewerBuildIsRefusedAndLeftAsItIs) {
  fs::path file;
  {
    auto v2 = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(2));
    addNote(*v2, "newer");
    file = v2->file();
  }
  // Taken once the writer has closed, so its log is already in the file and any later difference
  // comes from the refused open.
  const std::string before = bytesOf(file);
  try {
    HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    FAIL() << "a newer store was opened";
  } catch (const StoreUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("newer build (version 2; this build reads 1)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(bytesOf(file), before);
  EXPECT_TRUE(setAside(file).empty());
}

TEST_F(HostStoreTest, AFileThatIsNoStoreOfThisKeyIsSetAsideAndMadeAnew) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"random bytes", [](const fs::path& f) { writeBytes(f, std::string(8192, '\x5a')); }},
      {"the first page overwritten",
       [](const fs::path& f) {
         std::string b = bytesOf(f);
         // Overwrites the whole first page. The cast keeps the low byte of the product, so byte 37
         // becomes 259 - 256 = 3.
         for (size_t i = 0; i < 4096 && i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
         writeBytes(f, b);
       }},
      {"another user's store",
       [this](const fs::path& f) {
         // The log and index go too, so that nothing of the old store can be applied to the new
         // file.
         fs::remove(f);
         fs::remove(f.u8string() + "-wal");
         fs::remove(f.u8string() + "-shm");
         sqlite3* db = nullptr;
         sqlite3_open_v2(f.u8string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
         // Table and version are made to look like a proper version 1 store, so the key is what
         // sets this file apart.
         const std::string key = ymnetflowaction::makeDatabaseKey("another-user");
         sqlite3_key(db, key.data(), static_cast<int>(key.size()));
         sqlite3_exec(db, "PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = 10000; CREATE TABLE note (text TEXT); "
                          "PRAGMA user_version = 1",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"tables without a version",
       [this](const fs::path&) {
         auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
         // A version of 0 is also what a brand new file has. The tables already in it are what
         // tell this case from a store still to be made.
         store->write([](StoreSql& sql) { sql.exec("PRAGMA user_version = 0"); });
       }},
  };
  for (const Case& c : cases) {
    fs::path file;
    {
      auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
      addNote(*store, "lost");
      file = store->file();
    }
    // Clears what earlier cases set aside, so the count of one below belongs to this case alone.
    for (const fs::path& old : setAside(file)) fs::remove(old);
    c.spoil(file);
    // Taken after the spoiling and before the open, as the file set aside must match the spoilt
    // bytes, not the first ones.
    const std::string spoilt = bytesOf(file);
    auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    EXPECT_EQ(store->opening(), StoreOpening::rebuilt) << c.what;
    EXPECT_TRUE(notes(*store).empty()) << c.what;
    addNote(*store, "new");
    EXPECT_EQ(notes(*store), std::vector<std::string>{"new"}) << c.what;
    // The damaged file is kept, as it was, under a name of its own.
    const std::vector<fs::path> aside = setAside(file);
    ASSERT_EQ(aside.size(), 1u) << c.what;
    EXPECT_EQ(bytesOf(aside.front()), spoilt) << c.what;
    EXPECT_NE(store->note().find(aside.front().filename().u8string()), std::string::npos) << store->note();
    // Closed before the removal, since an open file cannot be removed on every system.
    store.reset();
    fs::remove(file);
  }
}

TEST_F(HostStoreTest, DamageFoundWhileReadingSetsTheFileAsideAndSaysSo) {
  fs::path file;
  {
    auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    store->write([](StoreSql& sql) {
      // 2000 rows of 200 characters are at least 400,000 bytes, about 98 pages of 4096, so the
      // page damaged below lies well inside the table.
      for (int i = 0; i < 2000; ++i) sql.exec("INSERT INTO note VALUES ('" + std::string(200, 'x') + "')");
    });
    file = store->file();
  }  // the last connection's close copies the log into the file
  // A page in the middle of the table, well after the first.
  std::string bytes = bytesOf(file);
  ASSERT_GT(bytes.size(), 40u * 4096);
  // Changes bytes 122,880 to 126,975, exactly one page. XOR with a value other than zero alters
  // each byte, whatever it held before.
  for (size_t i = 30 * 4096; i < 31 * 4096; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x41);
  writeBytes(file, bytes);

  auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
  EXPECT_EQ(store->opening(), StoreOpening::opened);  // the first pages are whole
  // The full scan reaches the damaged page. The store sets the file aside, makes an empty one and
  // throws, so the caller learns that its rows are gone; the same object then goes on working, as
  // the next lines show.
  EXPECT_THROW(notes(*store), StoreRebuilt);
  EXPECT_EQ(store->rebuilds(), 1u);
  EXPECT_EQ(store->opening(), StoreOpening::rebuilt);
  EXPECT_TRUE(notes(*store).empty());
  EXPECT_EQ(setAside(file).size(), 1u);
}

TEST_F(HostStoreTest, AWriteThatFailsLeavesNothingOfItself) {
  auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
  addNote(*store, "one");
  // The first insert succeeds and the second fails. Since one write is all or nothing, the
  // exception must take 'two' back with it.
  EXPECT_THROW(store->write([](StoreSql& sql) {
    sql.exec("INSERT INTO note VALUES ('two')");
    sql.exec("INSERT INTO no_such_table VALUES (1)");
  }),
               std::system_error);
  EXPECT_EQ(notes(*store), std::vector<std::string>{"one"});
}

TEST_F(HostStoreTest, EveryUseHoldsTheLockMadeAsTheDatabaseLockIs) {
  auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
  const ym::wstring file = ym::os::fromUtf8(store->file().u8string());
  // Built from the same name function and path as the add-in's lock, but as an object of its own,
  // so it contends with the store as another holder would.
  Ym::IPCriticalSection other(ymnetflowaction::makeDatabaseLockName(file), file);
  std::atomic<bool> taken{false};
  std::thread waiter;
  store->write([&](StoreSql& sql) {
    // Started inside the write, when the store already holds the lock, so the waiter cannot get in
    // first.
    waiter = std::thread([&] {
      if (other.takeMutex()) {
        taken = true;
        other.unlockMutex();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken.load());
    sql.exec("INSERT INTO note VALUES ('held')");
  });
  // Joined only after the write has returned. Joining inside it would wait for a thread that is
  // itself waiting for this write to let go.
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(notes(*store), std::vector<std::string>{"held"});
}

// Every entry of the stores' folder: its name and bytes (the index of a
// log only by name: it is the engine's shared memory, which every reader
// of a logged file writes).
std::map<std::string, std::string> folderBytes(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().u8string();
    // The length check comes first because size() - 4 would wrap around for a shorter name and
    // substr would throw.
    out[name] = name.size() > 4 && name.substr(name.size() - 4) == "-shm" ? "" : bytesOf(entry.path());
  }
  return out;
}

TEST_F(HostStoreTest, AReaderFindsNoStoreWhereThereIsNoneAndMakesNothing) {
  // No store at all is an ordinary answer for a reader, given as a null pointer; StoreUnavailable
  // is kept for a store that is there but cannot be used.
  EXPECT_EQ(HostStore::openForReading(databaseFile(), ymtest::kStoreUser, notesSchema(1)), nullptr);
  EXPECT_FALSE(fs::exists(hostStoreFolder(databaseFile())));
}

TEST_F(HostStoreTest, AReaderReadsWhatTheWriterCommittedAndChangesNothing) {
  auto writer = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
  addNote(*writer, "one");
  const fs::path folder = writer->file().parent_path();
  // With the writer's connection open (a log beside the file), then closed
  // (the file alone).
  for (const bool writerOpen : {true, false}) {
    SCOPED_TRACE(writerOpen ? "writer open" : "writer closed");
    // The open pass has to come first, as the writer is not made again after this.
    if (!writerOpen) writer.reset();
    // Taken after the writer may have closed, so the log being copied into the file is not counted
    // as a change by the reader.
    const auto before = folderBytes(folder);
    auto reader = HostStore::openForReading(databaseFile(), ymtest::kStoreUser, notesSchema(1));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->readOnly());
    EXPECT_EQ(notes(*reader), std::vector<std::string>{"one"});
    // Writing through a reader is a mistake of the caller, so it is a std::logic_error and not a
    // StoreUnavailable.
    EXPECT_THROW(addNote(*reader, "two"), std::logic_error);
    EXPECT_THROW(reader->rebuild("asked"), std::logic_error);
    if (writer) {
      // What the writer commits later is read at the reader's next use.
      addNote(*writer, "later");
      EXPECT_EQ(notes(*reader), (std::vector<std::string>{"one", "later"}));
      // Takes the extra note out again, so that the second pass finds only "one".
      writer->write([](StoreSql& sql) { sql.exec("DELETE FROM note WHERE text = 'later'"); });
    } else {
      // Compared only without a writer, whose own commits would change the files. The reader is
      // still open here, so a log or index made by it would show up as an extra name.
      EXPECT_EQ(folderBytes(folder), before);
    }
  }
}

TEST_F(HostStoreTest, AReaderLeavesADamagedOrOtherVersionsStoreAsItIs) {
  struct Case {
    const char* what;
    int readerVersion;
    std::function<void(const fs::path&)> spoil;
    const char* said;
    // True when openForReading itself must refuse; false when it must succeed and the first full
    // read must fail.
    bool failsAtOpen;
  };
  const Case cases[] = {
      {"the first page overwritten", 1,
       [](const fs::path& f) {
         std::string b = bytesOf(f);
         for (size_t i = 0; i < 4096 && i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
         writeBytes(f, b);
       },
       "is damaged", true},
      {"a page past the first changed", 1,
       [](const fs::path& f) {
         std::string b = bytesOf(f);
         // Lies past the pages an open looks at, so this damage is met only by the scan in notes.
         for (size_t i = 30 * 4096; i < 31 * 4096 && i < b.size(); ++i) b[i] = static_cast<char>(b[i] ^ 0x41);
         writeBytes(f, b);
       },
       "is damaged", false},
      {"an older build's store", 2, [](const fs::path&) {}, "older build (version 1; this build reads 2)", true},
      {"a newer build's store", 1,
       [this](const fs::path&) { HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(2)); },
       "newer build (version 2; this build reads 1)", true},
      {"an empty file", 1, [](const fs::path& f) { writeBytes(f, ""); }, "the file is empty", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path file;
    {
      auto store = HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1));
      store->write([](StoreSql& sql) {
        // Enough rows for about 98 pages, so that the page changed in the second case exists.
        for (int i = 0; i < 2000; ++i) sql.exec("INSERT INTO note VALUES ('" + std::string(200, 'x') + "')");
      });
      file = store->file();
    }  // the last connection's close copies the log into the file
    c.spoil(file);
    // Taken after the spoiling, so it holds the damaged or other version's store that the reader
    // must leave alone.
    const auto before = folderBytes(file.parent_path());
    std::string said;
    try {
      auto reader = HostStore::openForReading(databaseFile(), ymtest::kStoreUser, notesSchema(c.readerVersion));
      // Reached only if the open gave a reader, which is right just for the damage past the first
      // page.
      EXPECT_FALSE(c.failsAtOpen) << "opened";
      notes(*reader);
      ADD_FAILURE() << "read";
    } catch (const StoreUnavailable& e) {
      said = e.what();
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(folderBytes(file.parent_path()), before);
    EXPECT_TRUE(setAside(file).empty());
    // The next case starts by opening version 1 for writing. A version 2 file left here would be
    // refused, and a damaged one set aside, which would upset the check above.
    fs::remove(file);
  }
}

TEST_F(HostStoreTest, WithoutAUserOrAKeyThereIsNoStore) {
  EXPECT_THROW(HostStore::open(databaseFile(), "", notesSchema(1)), StoreUnavailable);
  EXPECT_THROW(HostStore::open(databaseFile(), "..", notesSchema(1)), StoreUnavailable);
  // Hidden only after the first two refusals, so those rest on the user name alone and this one,
  // with a good name, on the key that cannot be made.
  hideDigestService();
  EXPECT_THROW(HostStore::open(databaseFile(), ymtest::kStoreUser, notesSchema(1)), StoreUnavailable);
  EXPECT_FALSE(fs::exists(hostStoreFolder(databaseFile()) / "notes.dat"));
}

}  // namespace
}  // namespace netflowhost
