// The storage: a database file, its declared tables and indexes, and the
// typed statements over them.
//
//   auto s = make_storage("a.db", make_index(...), make_table(...), ...);
//   s.insert(row);                                   // all columns but the primary key
//   s.update(row);                                   // every other column, by primary key
//   s.get_all<M>(where(...), order_by(&M::ts), limit(10, offset(0)));
//   s.select(distinct(&M::appid), where(...));       // one column
//   s.sum(&M::duration, where(...));                 // SQL SUM, empty when NULL
//   s.remove_all<M>(where(...));
//   auto guard = s.transaction_guard(); ...; guard.commit();
//
// Connection. Every call retains the connection for its own duration, so
// the file is opened and closed around it unless `open_forever` keeps one
// retain for the storage's life. A storage in read-only mode opens the file
// as connection.h says. Each time the file opens, before anything
// else: sqlite3_key with the stored key (when not empty), then
// "PRAGMA kdf_iter = N" (when N > 0), then the journal mode recorded by
// `journal_mode` (when one was). Each of them reaches a connection once:
// a setter that opens the connection itself leaves the applying to these
// steps. Nothing else is set: no busy handler, no
// busy time-out, no collations, limits, synchronous or foreign-key pragmas.
//
// Errors. Every SQLite failure raises std::system_error in
// sqlite::error_category() (see error.h). A statement that fails to prepare
// is logged first ("prepare sql[", text, "], rc[", code, "]", information
// level). Misuse of the declarations (a record type or member that is not
// mapped) raises std::logic_error.
//
// Statements are prepared, bound, stepped and finalized within each call;
// inside a transaction_guard, statements of the same text are prepared once
// and reused until the guard ends. Every value is a bound parameter, except
// the integers of pragma statements, which SQLite cannot bind.
//
// The statement texts are rendered by statements.h, the schema is brought
// in line (preserve = false only) by schema_sync.h; both are compiled into
// the ym_sqlite library.
//
// Not synchronised: callers serialise all use of one storage (and of one
// file) with the database lock. Copying a storage copies its declarations
// and settings, never its connection.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sqlite/conditions.h"
#include "sqlite/connection.h"
#include "sqlite/error.h"
#include "sqlite/schema.h"
#include "sqlite/schema_sync.h"
#include "sqlite/statement.h"
#include "sqlite/statements.h"
#include "ymcore/ymlog.h"

namespace sqlite {

enum class journal_mode { delete_file, truncate, persist, memory, wal, off };

inline const char* journal_mode_text(journal_mode mode) {
  switch (mode) {
    case journal_mode::delete_file: return "DELETE";
    case journal_mode::truncate: return "TRUNCATE";
    case journal_mode::persist: return "PERSIST";
    case journal_mode::memory: return "MEMORY";
    case journal_mode::wal: return "WAL";
    case journal_mode::off: return "OFF";
  }
  return "DELETE";
}

class storage;

// Holds one retain of the storage's connection for a scope.
class connection_ref {
 public:
  explicit connection_ref(storage& s);
  ~connection_ref();
  connection_ref(const connection_ref&) = delete;
  connection_ref& operator=(const connection_ref&) = delete;
  sqlite3* get() const;
  // True when this retain opened the file (the connection-open steps ran).
  bool opened() const { return opened_; }

 private:
  storage& storage_;
  bool opened_ = false;
};

// A transaction for a scope: BEGIN at construction; ROLLBACK when the scope
// ends without commit(), which is how an exception undoes the whole batch.
class transaction_guard {
 public:
  explicit transaction_guard(storage& s);
  ~transaction_guard();
  transaction_guard(const transaction_guard&) = delete;
  transaction_guard& operator=(const transaction_guard&) = delete;
  void commit();
  void rollback();

 private:
  struct batch_scope {
    explicit batch_scope(storage& s);
    ~batch_scope();
    storage& storage_;
  };
  connection_ref connection_;
  batch_scope batch_;
  bool finished_ = false;
};

class storage {
 public:
  using element = schema_element;

  storage(std::string filename, std::vector<element> elements)
      : elements_(std::move(elements)), connection_(std::move(filename)) {
    for (const element& e : elements_) {
      if (auto* i = std::get_if<index>(&e)) check_index(*i);
    }
  }
  storage(const storage& other)
      : elements_(other.elements_),
        connection_(other.connection_.filename(), other.connection_.mode()),
        key_(other.key_),
        kdf_iter_(other.kdf_iter_),
        journal_(other.journal_),
        observer_(other.observer_) {}
  storage& operator=(const storage&) = delete;
  ~storage() {
    if (open_forever_) connection_.release();
    forget_key();
  }

  const std::string& filename() const { return connection_.filename(); }
  // Read-only: every open is the engine's read-only one (connection.h).
  // Set before the first open.
  void set_open_mode(open_mode mode) { connection_.set_mode(mode); }
  open_mode mode() const { return connection_.mode(); }
  bool shares_log() const { return connection_.shares_log(); }
  int retain_count() const { return connection_.retain_count(); }
  bool is_opened_forever() const { return open_forever_; }  // for testing

  // Sets the keep-open flag, then retains the connection for the storage's
  // life. The retain stands even when opening the file fails.
  void open_forever() {
    open_forever_ = true;
    retain();
  }

  // ---- cipher settings ---------------------------------------------------
  // Stores the passphrase for every later open and applies it once now:
  // through the open steps when this call opens the file, else directly.
  void key(const std::string& passphrase) {
    wipe_key();
    key_ = passphrase;
    connection_ref con(*this);
    if (!con.opened() || key_.empty()) sqlite3_key(con.get(), key_.data(), static_cast<int>(key_.size()));
  }
  // Back to no key and no iteration count for later opens (the stored key
  // is wiped); a connection that is open keeps what it was given.
  void forget_key() {
    wipe_key();
    kdf_iter_ = 0;
  }
  // Stores key and iteration count for later opens only; nothing is opened.
  void keep_key(const std::string& passphrase, int iterations) {
    wipe_key();
    key_ = passphrase;
    kdf_iter_ = iterations;
  }
  // Stores the key-derivation iteration count and applies it once now, as
  // `key` does.
  void kdf_iter(int iterations) {
    kdf_iter_ = iterations;
    connection_ref con(*this);
    if (!con.opened() || kdf_iter_ <= 0) execute(con.get(), "PRAGMA kdf_iter = " + std::to_string(iterations));
  }

  // ---- pragmas -------------------------------------------------------------
  int user_version() {
    connection_ref con(*this);
    statement st = prepare(con.get(), "PRAGMA user_version");
    return st.step() ? static_cast<int>(st.column_int64(0)) : 0;
  }
  void user_version(int version) {
    connection_ref con(*this);
    execute(con.get(), "PRAGMA user_version = " + std::to_string(version));
  }
  // Sets the mode now and records it, so every later open repeats it.
  void journal_mode(sqlite::journal_mode mode) {
    journal_ = mode;
    connection_ref con(*this);
    if (!con.opened()) execute(con.get(), std::string("PRAGMA journal_mode = ") + journal_mode_text(mode));
  }

  // For testing: called with the text of every statement this storage
  // prepares.
  void observe_statements(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

  // ---- statements ----------------------------------------------------------
  template <class T>
  int64_t insert(const T& row) {
    const table<T>& t = table_for<T>();
    connection_ref con(*this);
    statement st = prepare(con.get(), t.insert_sql());
    int n = 0;
    for (const auto& c : t.typed_columns()) {
      if (!c.primary_key) st.bind(++n, c.get(row));
    }
    st.run();
    return sqlite3_last_insert_rowid(con.get());
  }

  // Writes every column but the primary key to the row with `row`'s key.
  template <class T>
  void update(const T& row) {
    const table<T>& t = table_for<T>();
    if (t.update_sql().empty()) throw std::logic_error("update needs a primary key and another column");
    connection_ref con(*this);
    statement st = prepare(con.get(), t.update_sql());
    int n = 0;
    for (const auto& c : t.typed_columns()) {
      if (!c.primary_key) st.bind(++n, c.get(row));
    }
    for (const auto& c : t.typed_columns()) {
      if (c.primary_key) st.bind(++n, c.get(row));
    }
    st.run();
  }

  template <class T, class... Clauses>
  void remove_all(const Clauses&... parts) {
    const table<T>& t = table_for<T>();
    std::vector<value> binds;
    const std::string sql = delete_sql(t, clauses::of(parts...), binds);
    connection_ref con(*this);
    statement st = prepare(con.get(), sql);
    bind_all(st, binds);
    st.run();
  }

  // Whole rows, every column.
  template <class T, class... Clauses>
  std::vector<T> get_all(const Clauses&... parts) {
    std::vector<T> rows;
    for_each<T>([&rows](T&& row) { rows.push_back(std::move(row)); }, parts...);
    return rows;
  }

  // Whole rows, every column, handed to `visit` one at a time as the
  // statement steps: memory stays that of one row however many match.
  template <class T, class Visit, class... Clauses>
  void for_each(Visit&& visit, const Clauses&... parts) {
    const table<T>& t = table_for<T>();
    std::vector<value> binds;
    const std::string sql = select_rows_sql(t, t.select_list(), clauses::of(parts...), binds);
    connection_ref con(*this);
    statement st = prepare(con.get(), sql);
    bind_all(st, binds);
    while (st.step()) {
      T row{};
      int n = 0;
      for (const auto& c : t.typed_columns()) c.set(row, st, n++);
      visit(std::move(row));
    }
  }

  // One column of every matching row.
  template <class T, class F, class... Clauses>
  std::vector<F> select(F T::*member, const Clauses&... parts) {
    return select_column<T, F>(member, false, parts...);
  }
  template <class T, class F, class... Clauses>
  std::vector<F> select(distinct_t<T, F> d, const Clauses&... parts) {
    return select_column<T, F>(d.member, true, parts...);
  }

  // For testing: SQL SUM of one column as the engine yields it (a double);
  // empty when the sum is NULL (no rows). The add-in's one sum
  // (sumDomainDuration) is a statement of its own.
  template <class T, class F, class... Clauses>
  std::optional<double> sum(F T::*member, const Clauses&... parts) {
    const table<T>& t = table_for<T>();
    std::vector<value> binds;
    const std::string sql = sum_sql(t, field_of(member), clauses::of(parts...), binds);
    connection_ref con(*this);
    statement st = prepare(con.get(), sql);
    bind_all(st, binds);
    if (!st.step() || st.is_null(0)) return std::nullopt;
    return st.column_double(0);
  }

  sqlite::transaction_guard transaction_guard() { return sqlite::transaction_guard(*this); }

  // Runs one statement of the storage's own making to its end.
  void execute(const std::string& sql) {
    connection_ref con(*this);
    execute(con.get(), sql);
  }

  // ---- schema --------------------------------------------------------------
  std::map<std::string, sync_result> sync_schema(bool preserve) {
    if (preserve) throw std::invalid_argument("sync_schema keeps no rows of a changed table");
    connection_ref con(*this);
    sqlite3* db = con.get();
    return sync_elements(elements_, [this, db](const std::string& sql) { return prepare(db, sql); });
  }
  // The declared tables that `sync_schema` would create or drop; changes
  // nothing.
  std::vector<std::string> tables_out_of_line() {
    connection_ref con(*this);
    sqlite3* db = con.get();
    return sqlite::tables_out_of_line(elements_, [this, db](const std::string& sql) { return prepare(db, sql); });
  }

  // Prepares `sql` on `db`; logs and raises when SQLite refuses it.
  statement prepare(sqlite3* db, const std::string& sql) {
    if (observer_) observer_(sql);
    cached_statement* cached = nullptr;
    if (batch_depth_ > 0) {
      cached = &cache_[sql];
      if (cached->stmt && !cached->in_use) {
        cached->in_use = true;
        return statement(db, cached->stmt, &cached->in_use);
      }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
      YM_LOG_AS(ym::log::kInfo, __PRETTY_FUNCTION__, "prepare sql[", sql, "], rc[", rc, "]");
      sqlite3_finalize(stmt);
      raise(db, db ? sqlite3_errcode(db) : rc);
    }
    if (cached && !cached->stmt) {
      cached->stmt = stmt;
      cached->in_use = true;
      return statement(db, stmt, &cached->in_use);
    }
    return statement(db, stmt);
  }

 private:
  friend class sqlite::connection_ref;
  friend class sqlite::transaction_guard;

  struct cached_statement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  // True when this retain opened the file.
  bool retain() {
    if (!connection_.retain()) return false;
    sqlite3* db = connection_.get();
    if (!key_.empty()) sqlite3_key(db, key_.data(), static_cast<int>(key_.size()));
    if (kdf_iter_ > 0) execute(db, "PRAGMA kdf_iter = " + std::to_string(kdf_iter_));
    if (journal_) execute(db, std::string("PRAGMA journal_mode = ") + journal_mode_text(*journal_));
    return true;
  }
  void release() { connection_.release(); }

  void wipe_key() {
    volatile char* p = key_.empty() ? nullptr : &key_[0];
    for (size_t i = 0; i < key_.size(); ++i) p[i] = 0;
    key_.clear();
  }

  void begin_batch() { ++batch_depth_; }
  void end_batch() {
    if (--batch_depth_ > 0) return;
    for (auto& entry : cache_) sqlite3_finalize(entry.second.stmt);
    cache_.clear();
  }

  void execute(sqlite3* db, const std::string& sql) { prepare(db, sql).run(); }

  static void bind_all(statement& st, const std::vector<value>& binds) {
    int n = 0;
    for (const value& v : binds) st.bind(++n, v);
  }

  template <class T>
  const table<T>& table_for() const {
    const table_base* t = find_table(elements_, std::type_index(typeid(T)));
    if (!t) throw std::logic_error(std::string("no table is declared for record type ") + typeid(T).name());
    return static_cast<const table<T>&>(*t);
  }

  void check_index(const index& i) const { sqlite::check_index(elements_, i); }

  template <class T, class F, class... Clauses>
  std::vector<F> select_column(F T::*member, bool distinct, const Clauses&... parts) {
    const table<T>& t = table_for<T>();
    std::vector<value> binds;
    const std::string sql = select_column_sql(t, field_of(member), distinct, clauses::of(parts...), binds);
    connection_ref con(*this);
    statement st = prepare(con.get(), sql);
    bind_all(st, binds);
    std::vector<F> out;
    while (st.step()) out.push_back(field_traits<F>::read(st, 0));
    return out;
  }

  std::vector<element> elements_;
  connection_holder connection_;
  std::string key_;         // passphrase applied at every open; empty: not encrypted
  int32_t kdf_iter_ = 0;    // "PRAGMA kdf_iter" applied at every open when above 0
  std::optional<sqlite::journal_mode> journal_;  // repeated at every open once set
  bool open_forever_ = false;
  std::function<void(const std::string&)> observer_;
  int batch_depth_ = 0;
  std::unordered_map<std::string, cached_statement> cache_;
};

template <class... Elements>
storage make_storage(std::string filename, Elements... elements) {
  return storage(std::move(filename), std::vector<storage::element>{storage::element(std::move(elements))...});
}

// ---- scopes ------------------------------------------------------------------

inline connection_ref::connection_ref(storage& s) : storage_(s) {
  try {
    opened_ = storage_.retain();
  } catch (...) {
    storage_.release();  // a short-lived retain does not outlive its failure
    throw;
  }
}
inline connection_ref::~connection_ref() { storage_.release(); }
inline sqlite3* connection_ref::get() const { return storage_.connection_.get(); }

inline transaction_guard::batch_scope::batch_scope(storage& s) : storage_(s) { storage_.begin_batch(); }
inline transaction_guard::batch_scope::~batch_scope() { storage_.end_batch(); }

inline transaction_guard::transaction_guard(storage& s) : connection_(s), batch_(s) {
  s.execute(connection_.get(), "BEGIN");
}

inline transaction_guard::~transaction_guard() {
  if (finished_) return;
  try {
    rollback();
  } catch (...) {
    // The scope is ending (possibly because of an error already in flight);
    // SQLite has then rolled back or will when the connection closes.
  }
}

inline void transaction_guard::commit() {
  batch_.storage_.execute(connection_.get(), "COMMIT");
  finished_ = true;  // a failed COMMIT leaves the rollback to the destructor
}

inline void transaction_guard::rollback() {
  finished_ = true;
  // An error such as SQLITE_FULL may already have ended the transaction.
  if (!sqlite3_get_autocommit(connection_.get())) batch_.storage_.execute(connection_.get(), "ROLLBACK");
}

}  // namespace sqlite
