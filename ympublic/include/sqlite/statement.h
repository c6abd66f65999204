// A prepared statement and the C++ types it can carry.
//
// `statement` owns one sqlite3_stmt (or borrows one from a cache, see
// storage.h) and raises sqlite::error on every failed bind or step. Values
// travel as `value`: integers of any width go in and out as SQLite's signed
// 64-bit integer (unsigned fields keep their bit pattern), texts as UTF-8.
// `field_traits<F>` says how a record field of type F is declared, bound
// and read; integral types and std::string are mapped.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "sqlite/error.h"

namespace sqlite {

using value = std::variant<std::nullptr_t, int64_t, double, std::string>;

class statement {
 public:
  // Takes `stmt`. With `borrowed` the statement belongs to a cache: when
  // this object ends it is only reset and `*borrowed` is cleared.
  statement(sqlite3* db, sqlite3_stmt* stmt, bool* borrowed = nullptr) : db_(db), stmt_(stmt), borrowed_(borrowed) {}
  statement(statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), borrowed_(other.borrowed_) {}
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  statement& operator=(statement&&) = delete;
  ~statement() {
    if (!stmt_) return;
    if (borrowed_) {
      reset();
      *borrowed_ = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }

  // Parameters are numbered from 1.
  void bind(int index, const value& v) {
    int rc = SQLITE_OK;
    if (auto* i = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt_, index, *d);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) raise(db_, rc);
  }

  // True when a row is ready, false when the statement has run to its end.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    raise(db_, rc);
  }

  // Steps to the end, ignoring any rows.
  void run() {
    while (step()) {
    }
  }

  // Makes the statement ready to be bound and stepped again.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
  int64_t column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  double column_double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string column_text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* borrowed_;
};

template <class F, class = void>
struct field_traits;

template <class F>
struct field_traits<F, std::enable_if_t<std::is_integral_v<F>>> {
  static const char* sql_type() { return "INTEGER"; }
  static value to_value(F v) { return static_cast<int64_t>(v); }
  static F read(const statement& st, int column) { return static_cast<F>(st.column_int64(column)); }
};

template <>
struct field_traits<std::string> {
  static const char* sql_type() { return "TEXT"; }
  static value to_value(const std::string& v) { return v; }
  static std::string read(const statement& st, int column) { return st.column_text(column); }
};

template <>
struct field_traits<double> {
  static const char* sql_type() { return "REAL"; }
  static value to_value(double v) { return v; }
  static double read(const statement& st, int column) { return st.column_double(column); }
};

}  // namespace sqlite
