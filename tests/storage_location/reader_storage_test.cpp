// A reader's storage: the same file, key and lock as the add-in's, opened so
// that nothing is ever written, and a file it cannot read refused with the
// reason while every byte beside it stays.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "location_scene.h"
#include "storage/database_location.h"
#include "storage/network_action_storage.h"
#include "table_rows.h"

namespace ymnetflowaction {
namespace {

namespace fs = std::filesystem;
using sqlite_helper::unreadable;
using ymtest::DetailRow;
using ymtest::LocationScene;

constexpr uint64_t kEnd = 4000000000000ULL;

fs::path databaseFile(const LocationScene& scene, const std::string& userId = "user1") {
  return scene.seedFolder() / userId / "netflowaction" / "netflow.dat";
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size and a 64-bit FNV-1a checksum (over 8-byte words) of a file's
// bytes, read in pieces: the oversized store does not fit a 32-bit
// process's memory.
std::string checksum(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  uint64_t hash = 14695981039346656037ULL;
  uint64_t size = 0;
  std::vector<uint64_t> piece(1 << 17);
  const auto bytes = static_cast<std::streamsize>(piece.size() * sizeof(uint64_t));
  while (in.read(reinterpret_cast<char*>(piece.data()), bytes) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    std::fill(reinterpret_cast<char*>(piece.data()) + got, reinterpret_cast<char*>(piece.data() + piece.size()), 0);
    for (size_t i = 0; i < (got + 7) / 8; ++i) hash = (hash ^ piece[i]) * 1099511628211ULL;
    size += got;
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

// Every entry of the user's folders, with a file's checksum; the log's
// index (the engine's shared memory, which every connection writes) only by
// name.
std::map<std::string, std::string> folderState(const LocationScene& scene) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(scene.home())) {
    const std::string name = fs::relative(entry.path(), scene.home()).generic_string();
    const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
    state[name] = entry.is_regular_file() && !index ? checksum(entry.path()) : std::string("entry");
  }
  return state;
}

void writeRows(const std::string& userId, std::vector<NetflowActionModel> rows) {
  NetworkActionStorage writer(userId);
  writer.db()->insertNetflows(rows);
}

size_t readRows(NetworkActionStorage& reader) { return reader.db()->selectNetflows("app", 0, kEnd).size(); }

// Runs one statement on the file with the user's key, as a writer of its own.
void alter(const fs::path& file, const std::string& userId, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.u8string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const std::string key = makeDatabaseKey(userId);
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA kdf_iter = 10000", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

struct Unreadable {
  const char* name;
  void (*spoil)(const LocationScene& scene);
  unreadable reason;
  const char* detail;  // part of the detail
};
void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

class ReaderRefuses : public ::testing::TestWithParam<Unreadable> {};

TEST_P(ReaderRefuses, SaysWhyAndLeavesEveryByte) {
  LocationScene scene;
  writeRows("user1", {DetailRow().app("app").at(1000), DetailRow().app("app").at(2000)});
  GetParam().spoil(scene);
  const auto before = folderState(scene);
  {
    NetworkActionStorage reader("user1", DatabaseAccess::ReadOnly);
    const auto refusal = reader.db()->whyUnreadable();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->reason, GetParam().reason);
    EXPECT_NE(refusal->detail.find(GetParam().detail), std::string::npos) << refusal->detail;
    // Its operations give their not-open results, and never retry the file.
    EXPECT_EQ(readRows(reader), 0u);
    reader.db()->insertNetflows({DetailRow().app("app").at(3000)});
    EXPECT_TRUE(reader.db()->whyUnreadable().has_value());
  }
  EXPECT_EQ(folderState(scene), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderRefuses,
    ::testing::Values(
        Unreadable{"DamagedFirstPage",
                   [](const LocationScene& scene) {
                     // Every bit of one byte flipped: a byte written over it
                     // could be the one already there.
                     std::fstream file(databaseFile(scene), std::ios::in | std::ios::out | std::ios::binary);
                     file.seekg(300);
                     const int byte = file.get();
                     file.seekp(300);
                     file.put(static_cast<char>(byte ^ 0xff));
                   },
                   unreadable::damaged, "its first page fails its check while later pages pass"},
        Unreadable{"AnotherUsersFile",
                   [](const LocationScene& scene) {
                     writeRows("user2", {DetailRow().app("app").at(1000)});
                     fs::remove(databaseFile(scene));
                     fs::copy_file(databaseFile(scene, "user2"), databaseFile(scene));
                   },
                   unreadable::wrong_key, ""},
        Unreadable{"NewerVersion",
                   [](const LocationScene& scene) { alter(databaseFile(scene), "user1", "PRAGMA user_version = 99"); },
                   unreadable::newer_version, "99"},
        Unreadable{"OlderVersion",
                   [](const LocationScene& scene) { alter(databaseFile(scene), "user1", "PRAGMA user_version = 1"); },
                   unreadable::other_version, "1"},
        Unreadable{"ATableOfOtherColumns",
                   [](const LocationScene& scene) {
                     alter(databaseFile(scene), "user1",
                           "DROP TABLE app_port_note; CREATE TABLE app_port_note (id INTEGER PRIMARY KEY, x TEXT)");
                   },
                   unreadable::other_tables, "app_port_note"},
        Unreadable{"Oversized",
                   [](const LocationScene& scene) { fs::resize_file(databaseFile(scene), 524288001); },
                   unreadable::too_large, "524288001"},
        Unreadable{"Empty", [](const LocationScene& scene) { fs::resize_file(databaseFile(scene), 0); },
                   unreadable::cannot_open, "empty"},
        Unreadable{"Missing", [](const LocationScene& scene) { fs::remove(databaseFile(scene)); },
                   unreadable::missing, ""}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

// With no log beside it the file is read as it is, each operation on a
// connection of its own, and nothing is added beside the file; a writer
// that starts and logs between two operations is seen by the next one,
// which then shares the log.
TEST(ReaderStorage, SeesEveryWriterBetweenItsOperationsAndAddsNothing) {
  LocationScene scene;
  const fs::path file = databaseFile(scene);
  writeRows("user1", {DetailRow().app("app").at(1000)});
  ASSERT_FALSE(fs::exists(file.string() + "-wal"));
  {
    NetworkActionStorage reader("user1", DatabaseAccess::ReadOnly);
    EXPECT_FALSE(reader.db()->whyUnreadable().has_value());
    const auto closed = folderState(scene);
    EXPECT_EQ(readRows(reader), 1u);
    EXPECT_EQ(folderState(scene), closed);
    NetworkActionStorage writer("user1");
    writer.db()->insertNetflows({DetailRow().app("app").at(2000)});
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);  // the row is in the log only
    const auto logged = folderState(scene);
    EXPECT_EQ(readRows(reader), 2u);
    EXPECT_EQ(folderState(scene), logged);  // the file and its log keep their bytes
    writer.db()->insertNetflows({DetailRow().app("app").at(3000)});
    EXPECT_EQ(readRows(reader), 3u);
  }
  // A connection that shared the log was open when the writer closed, so
  // the log stays for the next writer, as beside any other reader.
  EXPECT_TRUE(fs::exists(file.string() + "-wal"));
  NetworkActionStorage next("user1", DatabaseAccess::ReadOnly);
  EXPECT_EQ(readRows(next), 3u);
}

// The file's log as a writer left it, with no connection on it: the reader
// reads what it holds and keeps its connection, so the log's index is made
// once, not at every operation.
TEST(ReaderStorage, ALogLeftBehindIsReadAsItIs) {
  LocationScene scene;
  const fs::path file = databaseFile(scene);
  writeRows("user1", {DetailRow().app("app").at(1000)});
  std::string logBytes, indexBytes;
  {
    NetworkActionStorage writer("user1");
    writer.db()->insertNetflows({DetailRow().app("app").at(2000), DetailRow().app("app").at(3000)});
    logBytes = contents(file.string() + "-wal");
    indexBytes = contents(file.string() + "-shm");
  }
  // What a writer killed with its connection open leaves.
  std::ofstream(file.string() + "-wal", std::ios::binary) << logBytes;
  std::ofstream(file.string() + "-shm", std::ios::binary) << indexBytes;
  const auto before = folderState(scene);
  {
    NetworkActionStorage reader("user1", DatabaseAccess::ReadOnly);
    EXPECT_EQ(readRows(reader), 3u);
    const std::string rebuilt = contents(file.string() + "-shm");
    EXPECT_EQ(readRows(reader), 3u);
    EXPECT_EQ(reader.db()->selectNetflowAppIds(0, kEnd), std::vector<std::string>{"app"});
    EXPECT_EQ(contents(file.string() + "-shm"), rebuilt);
  }
  EXPECT_EQ(folderState(scene), before);
  EXPECT_EQ(contents(file.string() + "-wal"), logBytes);
}

// A log that holds changes cannot be read without its index, and a reader
// does not make one.
TEST(ReaderStorage, ALogWithoutItsIndexIsRefusedAndNoIndexIsMade) {
  LocationScene scene;
  writeRows("user1", {DetailRow().app("app").at(1000)});
  const fs::path file = databaseFile(scene);
  std::string logBytes;
  {
    NetworkActionStorage writer("user1");
    writer.db()->insertNetflows({DetailRow().app("app").at(2000)});
    logBytes = contents(file.string() + "-wal");
  }
  // What a writer killed between removing the index and the log leaves.
  std::ofstream(file.string() + "-wal", std::ios::binary) << logBytes;
  ASSERT_FALSE(fs::exists(file.string() + "-shm"));
  const auto before = folderState(scene);
  NetworkActionStorage reader("user1", DatabaseAccess::ReadOnly);
  const auto refusal = reader.db()->whyUnreadable();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->reason, unreadable::cannot_open);
  EXPECT_NE(refusal->detail.find("-shm is missing"), std::string::npos) << refusal->detail;
  EXPECT_EQ(folderState(scene), before);
}

// Nothing is made for a user without a database: not its folders either.
TEST(ReaderStorage, AUserWithoutADatabaseGetsNoFolder) {
  LocationScene scene;
  fs::remove_all(scene.home() / "Documents");
  NetworkActionStorage reader("user9", DatabaseAccess::ReadOnly);
  const auto refusal = reader.db()->whyUnreadable();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->reason, unreadable::missing);
  EXPECT_FALSE(fs::exists(scene.home() / "Documents"));
}

// The add-in's own open of the same file keeps its rules: it throws an
// unreadable file away and starts anew.
TEST(ReaderStorage, TheAddinsOwnOpenStillDiscardsWhatTheReaderRefused) {
  LocationScene scene;
  writeRows("user1", {DetailRow().app("app").at(1000)});
  alter(databaseFile(scene), "user1", "PRAGMA user_version = 99");
  {
    NetworkActionStorage reader("user1", DatabaseAccess::ReadOnly);
    EXPECT_EQ(reader.db()->whyUnreadable()->reason, unreadable::newer_version);
  }
  NetworkActionStorage addin("user1");
  EXPECT_EQ(addin.db()->selectNetflows("app", 0, kEnd).size(), 0u);
  EXPECT_FALSE(addin.db()->whyUnreadable().has_value());
}

}  // namespace
}  // namespace ymnetflowaction
