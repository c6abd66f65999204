// SQLite failures as std::system_error.
//
// Every failure of the mapping layer is raised as a std::system_error whose
// code is the SQLite result code in `sqlite::error_category()` and whose
// what() is the connection's sqlite3_errmsg text, once. Callers that need to
// tell one failure from another compare `code()` with `sqlite::make_error_code`.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace sqlite {

class sqlite_error_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "sqlite"; }
  std::string message(int code) const override {
    const char* text = sqlite3_errstr(code);
    return text ? text : "unknown error";
  }
};

inline const std::error_category& error_category() {
  static const sqlite_error_category category;
  return category;
}

inline std::error_code make_error_code(int rc) { return {rc, error_category()}; }

// A std::system_error whose what() is the engine's message alone. The
// standard what() appends the category's text for the code, and for most
// codes that is the engine's message a second time ("file is encrypted or
// is not a database: file is encrypted or is not a database").
class sqlite_error : public std::system_error {
 public:
  sqlite_error(int rc, const std::string& message)
      : std::system_error(make_error_code(rc), message), message_(message) {}
  const char* what() const noexcept override { return message_.what(); }

 private:
  std::runtime_error message_;  // shares its text, so copies cannot throw
};

// The error of a call that returned `rc` on `db` (db may be null).
inline sqlite_error make_error(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return sqlite_error(rc, message ? message : "");
}

[[noreturn]] inline void raise(sqlite3* db, int rc) { throw make_error(db, rc); }

// True when `e` is an SQLite failure with the primary result code `rc`.
inline bool is_error(const std::exception& e, int rc) {
  auto* se = dynamic_cast<const std::system_error*>(&e);
  return se && se->code().category() == error_category() && (se->code().value() & 0xff) == rc;
}

}  // namespace sqlite
