// The baseline's own connection to a user's database: opened by hand and
// keyed like the add-in's (passphrase, "PRAGMA kdf_iter = 10000", WAL), with
// prepared statements that are bound, stepped and reset by hand.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace ymbench {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, uint64_t value) { sqlite3_bind_int64(st_, index, static_cast<sqlite3_int64>(value)); }
  void bind(int index, const std::string& text) {
    sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  // True while a row is there; raises on an error.
  bool step();
  // Steps to the end and makes the statement ready for the next bindings.
  void run();
  void reset() { sqlite3_reset(st_); }
  sqlite3_int64 columnInt(int column) const { return sqlite3_column_int64(st_, column); }
  std::string columnText(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class KeyedConnection {
 public:
  // Opens `path` and applies the key, the iteration count and WAL; the key
  // is derived when the first page is read.
  KeyedConnection(const std::string& path, const std::string& key);
  ~KeyedConnection();
  KeyedConnection(const KeyedConnection&) = delete;
  KeyedConnection& operator=(const KeyedConnection&) = delete;

  void exec(const char* sql);
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Raises std::runtime_error with the engine's message.
[[noreturn]] void raise(sqlite3* db, int rc, const char* what);

}  // namespace ymbench
