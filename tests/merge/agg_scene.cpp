/*
 * Gives the aggregation tests two ways into one user's database: the add-in's own facade, and a
 * separately keyed SQLite connection that shows the stored rows as text. Set-up has the facade
 * create the file and its tables first, because the raw connection opens without the create flag
 * and cannot make them. The log helpers search whatever recentLog() holds at that moment, so
 * clearing the log beforehand narrows what they find.
 */
#include "agg_scene.h"

#include <sqlite3.h>

#include "storage/database_location.h"
#include "storage/network_action_db.h"
#include "velobjects_control.h"
#include "ym/platform/text.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"

namespace ymtest {

std::vector<std::string> messagesStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const LogRecord& r : recentLog()) {
    if (r.message.rfind(prefix, 0) == 0) found.push_back(r.message);
  }
  return found;
}

int levelOf(const std::string& message) {
  for (const LogRecord& r : recentLog()) {
    if (r.message == message) return r.level;
  }
  return 0;
}

ymnetflowaction::NetflowActionModel detailRow(const std::string& appId, const std::string& domain,
                                              uint64_t timestamp, uint64_t send, uint64_t recv, uint64_t duration) {
  return ymtest::netflowRow(appId, domain, timestamp, send, recv, 443, duration);
}

RawDb::RawDb() {
  const std::string path = ym::os::toUtf8(ymnetflowaction::getDatabasePath(kUser));
  const std::string key = ymnetflowaction::makeDatabaseKey(kUser);
  sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  // The key has to be set before any statement touches the file, and kdf_iter before the first
  // page is read, because the page key is derived at that point.
  sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
  exec("PRAGMA kdf_iter = 10000");
}

RawDb::~RawDb() { sqlite3_close(db_); }

int RawDb::exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::vector<std::string> RawDb::rows(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db_);
    return out;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (c) row.push_back(' ');
      const unsigned char* text = sqlite3_column_text(st, c);
      // A NULL prints as "-" and an empty text as nothing, so an empty column in the middle shows
      // as two blanks in a row.
      row += text ? reinterpret_cast<const char*>(text) : "-";
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  return out;
}

int64_t RawDb::number(const std::string& sql) {
  const std::vector<std::string> all = rows(sql);
  // No row at all gives -1. A NULL, such as sum() over an empty table, arrives as "-" and makes
  // stoll throw.
  return all.empty() ? -1 : std::stoll(all.front());
}

void AggScene::clearStandIns() {
  ymconfig_ctl_clear();
  ymapps_ctl_clearApps();
  ymevents_ctl_clearEvents(kUser.c_str());
  ymevents_ctl_clearRefusals();
}

void AggScene::SetUp() {
  StandInHomeScene::SetUp();
  ASSERT_GE(velobjects_ctl_liveObjects(), 0);  // the digest service behind the key is linked in
  facade_ = std::make_unique<ymnetflowaction::YmAppNetflowAction>(kUser);
  // Creates the file and its tables, so that a raw connection finds them.
  facade_->clearNetflowsBefore(0);
}

void AggScene::TearDown() {
  // The facade is destroyed before the folder holding its database is removed.
  facade_.reset();
  removeHome();
}

int64_t AggScene::detailRowCount() { return RawDb().number("select count(*) from netflow_action_note"); }

}  // namespace ymtest
