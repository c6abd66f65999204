/*
 * Wraps one SQLite connection that holds a user's events table. open() creates the connection and
 * schema, add() and clear() change the rows, and query() runs a caller's SELECT and copies out its
 * detail texts. These three take the same mutex, which matters because query() puts a read-only
 * authorizer on the shared connection while it runs.
 */
#include "user_log.h"

#include <sqlite3.h>

namespace ym::siblings {

namespace {

// How long SQLite retries when another connection holds the file's lock: 5000 ms is five seconds,
// after which the call fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// Semicolons count as blank, so the rest after "SELECT 1; ;" passes while that after "SELECT 1;
// SELECT 2" doesn't. A null text is blank too.
bool isBlank(const char* text) {
  for (; text && *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') return false;
  }
  return true;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char la = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char lb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (la != lb) return false;
  }
  // At least one string has ended here; they match only if both have, so "detail" and "details"
  // differ.
  return *a == *b;
}

// Lets a query session's statement read tables and call functions, nothing
// else: no writes, no ATTACH, no pragma that changes the connection.
int readOnlyAuthorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      // A denied action makes sqlite3_prepare_v2 fail, so the statement never runs.
      return SQLITE_DENY;
  }
}

// Resets the authorizer when a query ends, however it ends.
struct AuthorizerScope {
  // A connection has a single authorizer, so this one would also block the INSERT in add() and the
  // DELETE in clear(). The scope must therefore lie within the hold of the log's mutex.
  explicit AuthorizerScope(sqlite3* db) : db(db) { sqlite3_set_authorizer(db, readOnlyAuthorizer, nullptr); }
  ~AuthorizerScope() { sqlite3_set_authorizer(db, nullptr, nullptr); }
  sqlite3* db;
};

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

}  // namespace

std::shared_ptr<UserLog> UserLog::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it still has to be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // The log owns the connection from here on, so a failure to create the schema below closes it
  // through the destructor.
  std::shared_ptr<UserLog> log(new UserLog(db));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  const bool ready = log->execute(
      "CREATE TABLE IF NOT EXISTS events ("
      "id INTEGER PRIMARY KEY, event_source INTEGER NOT NULL, action_status INTEGER NOT NULL, "
      "event_time INTEGER NOT NULL, detail TEXT);"
      "CREATE INDEX IF NOT EXISTS idx_events_time ON events(event_time);");
  return ready ? log : nullptr;
}

UserLog::~UserLog() { sqlite3_close(db_); }

// Takes no lock: clear() already holds the non-recursive mutex_, and open() calls this before
// anyone else can see the log.
bool UserLog::execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool UserLog::add(int32_t source, int32_t status, int64_t timeMs, const char* detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO events(event_source, action_status, event_time, detail) VALUES(?, ?, ?, ?)",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  Statement insert(raw);
  sqlite3_bind_int(raw, 1, source);
  sqlite3_bind_int(raw, 2, status);
  sqlite3_bind_int64(raw, 3, timeMs);
  if (detail) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer isn't needed after the
    // call.
    sqlite3_bind_text(raw, 4, detail, -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(raw, 4);
  }
  return sqlite3_step(raw) == SQLITE_DONE;
}

bool UserLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  return execute("DELETE FROM events");
}

std::optional<std::vector<LoggedRow>> UserLog::query(const char* sql) {
  if (!sql) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  // Declared after the lock and before the statement, so on every return the statement is
  // finalized first, then the authorizer is removed, then the mutex is released.
  AuthorizerScope readOnly(db_);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // Text with no statement in it, such as a lone comment, compiles with SQLITE_OK but leaves raw
  // null.
  if (sqlite3_prepare_v2(db_, sql, -1, &raw, &tail) != SQLITE_OK || !raw) {
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  Statement statement(raw);
  if (!sqlite3_stmt_readonly(raw) || !isBlank(tail)) return std::nullopt;

  // The first column named "detail" in any letter case wins. Without one, each result row is still
  // returned, with no detail, so the row count stays right.
  int detailColumn = -1;
  for (int i = 0; i < sqlite3_column_count(raw); ++i) {
    const char* name = sqlite3_column_name(raw, i);
    if (name && equalsIgnoringAsciiCase(name, "detail")) {
      detailColumn = i;
      break;
    }
  }
  std::vector<LoggedRow> rows;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    // An error part way drops the rows gathered so far, so the caller gets a full result or none.
    if (rc != SQLITE_ROW) return std::nullopt;
    LoggedRow row;
    if (detailColumn >= 0 && sqlite3_column_type(raw, detailColumn) != SQLITE_NULL) {
      // The text is fetched before its byte count because sqlite3_column_text may convert the
      // value, and the count must describe the converted UTF-8 form.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, detailColumn));
      if (text) row.detail.emplace(text, static_cast<size_t>(sqlite3_column_bytes(raw, detailColumn)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string userLogFileName(const std::string& userId) {
  static const char kHex[] = "0123456789abcdef";
  std::string name = "events_";
  // Two hex digits per byte keep distinct ids distinct: "a/b" becomes "events_612f62.db". The byte
  // is unsigned so that values above 0x7F don't give a negative index into kHex.
  for (unsigned char byte : userId) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0F];
  }
  return name + ".db";
}

}  // namespace ym::siblings
