/*
 * Opens a SQLite database with its key applied and wraps prepared statements, turning failed
 * opens, prepares, steps and exec calls into exceptions through raise. Destructors release the
 * handles, so each Statement must be gone before its connection closes.
 */
#include "baseline/keyed_connection.h"

#include <stdexcept>

namespace ymbench {

void raise(sqlite3* db, int rc, const char* what) {
  throw std::runtime_error(std::string(what) + ": rc " + std::to_string(rc) + " " +
                           (db ? sqlite3_errmsg(db) : ""));
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
  if (rc != SQLITE_OK) raise(db, rc, sql);
}

Statement::~Statement() { sqlite3_finalize(st_); }

bool Statement::step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
  sqlite3_reset(st_);
}

std::string Statement::columnText(int column) const {
  // The text is fetched before its byte count so that the length belongs to the UTF-8 form; SQL
  // NULL gives an empty string.
  const unsigned char* text = sqlite3_column_text(st_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st_, column)))
              : std::string();
}

KeyedConnection::KeyedConnection(const std::string& path, const std::string& key) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    raise(nullptr, rc, "open");
  }
  sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
  exec("PRAGMA kdf_iter = 10000");
  // Comes last because switching to WAL reads the file, which needs the key and iteration count
  // already set.
  exec("PRAGMA journal_mode = WAL");
}

KeyedConnection::~KeyedConnection() { sqlite3_close(db_); }

void KeyedConnection::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise(db_, rc, sql);
}

}  // namespace ymbench
