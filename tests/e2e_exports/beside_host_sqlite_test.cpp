// A host that has Debian's own SQLite in its global symbol scope loads the
// add-in beside it: both databases work, and the add-in's stays encrypted,
// so its calls reached its own engine and not the host's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymnetflowaction/appnetflowaction.h"
#include "ymusers_control.h"

#include "stand_in_scene.h"

namespace {

using VoidExport = void (*)();
using OpenQuerySessionExport = ymnetflowaction::AppNetflowAction* (*)();

constexpr uint32_t kWaitMs = 10000;
const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";

// The host's own use of its SQLite: one row in, the count out.
int64_t hostRoundTrip(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.u8string().c_str(), &db), SQLITE_OK);
  // The table outlives the call because it is created only when missing, so repeated calls on one
  // file count upwards: the first returns 1, the second 2.
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (v TEXT); INSERT INTO t VALUES ('host row');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &st, nullptr), SQLITE_OK);
  // A row count is never negative, so -1 makes a failed query fail the caller's comparison too.
  const int64_t count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return count;
}

// Walks the whole tree below `under` and returns the first entry with that file name. An empty
// path means there was no match, so the caller checks for it before opening the file.
std::filesystem::path findFile(const std::filesystem::path& under, const std::string& name) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(under)) {
    if (entry.path().filename() == name) return entry.path();
  }
  return {};
}

class BesideHostSqlite : public ymtest::StandInScene {
 protected:
  BesideHostSqlite() : StandInScene("ym-beside-", kWaitMs) {}
  void beforeHomeRemoved() override { ymcore_ctl_clear_store(kStore, nullptr); }
};

TEST_F(BesideHostSqlite, BothDatabasesWorkAndTheAddinsStaysEncrypted) {
  // The engine in the global scope is the host's, not the add-in's 3.15.2.
  ASSERT_STRNE(sqlite3_libversion(), "3.15.2");

  // Starts from an empty store, so the one row expected below can come only from the list this
  // test publishes.
  ASSERT_TRUE(ymcore_ctl_clear_store(kStore, nullptr));
  EXPECT_EQ(hostRoundTrip(home_ / "host.db"), 1);

  auto& env = ym::os::env();
  ym::os::ModuleHandle module = env.loadModule(ym::os::fromUtf8(YM_ADDIN_MODULE_PATH));
  ASSERT_NE(module, nullptr);
  auto initialize = reinterpret_cast<VoidExport>(env.findExport(module, "initialize"));
  auto updateNetflow = reinterpret_cast<VoidExport>(env.findExport(module, "updateNetflow"));
  auto stop = reinterpret_cast<VoidExport>(env.findExport(module, "stop"));
  auto openQuerySession = reinterpret_cast<OpenQuerySessionExport>(env.findExport(module, "openQuerySession"));
  // A missing export ends the test here, before its null pointer could be called.
  ASSERT_TRUE(initialize && updateNetflow && stop && openQuerySession);

  ymusers_ctl_signIn("alice");
  // The sign-in has to be delivered before initialize, whose start task needs a current user.
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  initialize();
  settle();
  const std::string list =
      R"([{"softwareID":"app.one","ulSendedSize":10,"ulRecvedSize":20,"localIP":"10.0.0.2",)"
      R"("localPort":5000,"remoteIP":"10.1.2.3","remotePort":443}])";
  // The list goes into the store before updateNetflow is called, and settle then lets the queued
  // work finish before the query.
  ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, list.data(), list.size()));
  updateNetflow();
  settle();

  {
    auto facade = Ym::RefPtr<ymnetflowaction::AppNetflowAction>::adopt(openQuerySession());
    ASSERT_TRUE(facade);
    // The upper bound lies 60000 ms ahead of now, so a row stamped during this test falls inside
    // the range. Both pointers adopt the reference they are handed, and the block releases them
    // before stop.
    auto rows = Ym::RefPtr<ymnetflowaction::AppNetflowArray>::adopt(
        facade->getNetflows("app.one", 0, static_cast<uint64_t>(ym::nowMs()) + 60000));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1);
  }
  // The count of 2 shows that the host's engine kept its first row and could still write after the
  // add-in had used its own.
  EXPECT_EQ(hostRoundTrip(home_ / "host.db"), 2);

  const auto database = findFile(home_, "netflow.dat");
  ASSERT_FALSE(database.empty());
  std::ifstream in(database, std::ios::binary);
  std::string header(16, '\0');
  in.read(&header[0], 16);
  // A plain SQLite file opens with these 16 bytes: 15 characters and a zero byte. The explicit
  // length keeps that zero in the string.
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));

  stop();
  settle();
}

}  // namespace
