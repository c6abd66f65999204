// One user's event database: one connection, shared by the control API
// (which writes) and the query sessions (which may only read).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ym::siblings {

// One row of a query: the text of its "detail" column, if it has one.
struct LoggedRow {
  std::optional<std::string> detail;
};

class UserLog {
 public:
  // Opens (creating when missing) the database at the UTF-8 `path`, or a
  // private in-memory one for an empty path; null when that fails.
  static std::shared_ptr<UserLog> open(const std::string& path);
  ~UserLog();
  UserLog(const UserLog&) = delete;
  UserLog& operator=(const UserLog&) = delete;

  bool add(int32_t source, int32_t status, int64_t timeMs, const char* detail);
  bool clear();
  // Runs one read-only statement; nullopt when it does not compile, would
  // write, carries a second statement, or fails while stepping.
  std::optional<std::vector<LoggedRow>> query(const char* sql);

 private:
  explicit UserLog(sqlite3* db) : db_(db) {}
  bool execute(const char* sql);

  std::mutex mutex_;
  sqlite3* db_;
};

// The file name of a user's database: "events_" + hex of the id's bytes +
// ".db", so any id, even one with separators, stays inside the folder.
std::string userLogFileName(const std::string& userId);

}  // namespace ym::siblings
