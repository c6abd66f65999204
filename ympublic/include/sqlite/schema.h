// Declaring tables and indexes over plain record types.
//
//   auto t = make_table("app_port_note",
//                       make_column("id", &AppPortModel::id, primary_key(), autoincrement()),
//                       make_column("port", &AppPortModel::port), ...);
//   auto i = make_index("idx_app_port_note", &AppPortModel::appid, &AppPortModel::domain);
//
// A column binds a name to a data member; its SQL type follows the member's
// type (INTEGER for integers, TEXT for std::string) and every column is NOT
// NULL without a default. Each record type belongs to exactly one table,
// which is how statements find the table of a record and the name of a
// member. Declarations are immutable once made.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "sqlite/statement.h"

namespace sqlite {

// Identifies a data member independent of its type: the record type and
// the member's byte offset in it.
struct field_id {
  std::type_index record = std::type_index(typeid(void));
  std::ptrdiff_t offset = 0;
  bool operator==(const field_id& o) const { return record == o.record && offset == o.offset; }
};

template <class T, class F>
field_id field_of(F T::*member) {
  static const T probe{};
  const auto* base = reinterpret_cast<const char*>(&probe);
  const auto* field = reinterpret_cast<const char*>(&(probe.*member));
  return {std::type_index(typeid(T)), field - base};
}

struct primary_key_t {};
struct autoincrement_t {};
inline primary_key_t primary_key() { return {}; }
inline autoincrement_t autoincrement() { return {}; }

// What schema synchronisation and statement text need of a column.
struct column_info {
  std::string name;
  std::string sql_type;
  field_id field;
  bool primary_key = false;
  bool autoincrement = false;

  // The column's definition in CREATE TABLE.
  std::string definition() const;
};

// A column of record type T.
template <class T>
struct column : column_info {
  std::function<value(const T&)> get;
  std::function<void(T&, const statement&, int)> set;
};

namespace detail {
inline void apply(column_info& c, primary_key_t) { c.primary_key = true; }
inline void apply(column_info& c, autoincrement_t) { c.autoincrement = true; }
}  // namespace detail

template <class T, class F, class... Constraints>
column<T> make_column(std::string name, F T::*member, Constraints... constraints) {
  column<T> c;
  c.name = std::move(name);
  c.sql_type = field_traits<F>::sql_type();
  c.field = field_of(member);
  (detail::apply(c, constraints), ...);
  c.get = [member](const T& row) { return field_traits<F>::to_value(row.*member); };
  c.set = [member](T& row, const statement& st, int index) { row.*member = field_traits<F>::read(st, index); };
  return c;
}

// Quotes a declared identifier for statement text.
inline std::string quote(const std::string& identifier) {
  std::string out = "\"";
  for (char ch : identifier) {
    out.push_back(ch);
    if (ch == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

inline std::string column_info::definition() const {
  std::string text = quote(name) + " " + sql_type;
  if (primary_key) text += " PRIMARY KEY";
  if (autoincrement) text += " AUTOINCREMENT";
  return text + " NOT NULL";
}

class table_base {
 public:
  table_base(std::string name, std::type_index record) : name_(std::move(name)), record_(record) {}
  virtual ~table_base() = default;

  const std::string& name() const { return name_; }
  std::type_index record() const { return record_; }
  virtual const std::vector<const column_info*>& columns() const = 0;

  // The column bound to `field`; null when the record has no such column.
  const column_info* find(const field_id& field) const {
    for (const column_info* c : columns()) {
      if (c->field == field) return c;
    }
    return nullptr;
  }

  std::string create_statement() const {
    std::string sql = "CREATE TABLE " + quote(name_) + " (";
    const char* separator = "";
    for (const column_info* c : columns()) {
      sql += separator + c->definition();
      separator = ", ";
    }
    return sql + ")";
  }

 private:
  std::string name_;
  std::type_index record_;
};

template <class T>
class table : public table_base {
 public:
  table(std::string name, std::vector<column<T>> columns)
      : table_base(std::move(name), std::type_index(typeid(T))), columns_(std::move(columns)) {
    // The statement texts that depend on the declaration alone are built
    // once here rather than for every row written.
    std::string inserted, marks, sets;
    for (const auto& c : columns_) {
      infos_.push_back(&c);
      select_list_ += (select_list_.empty() ? "" : ", ") + quote(c.name);
      if (c.primary_key) {
        key_condition_ += (key_condition_.empty() ? "" : " AND ") + quote(c.name) + " = ?";
        continue;
      }
      inserted += (inserted.empty() ? "" : ", ") + quote(c.name);
      marks += marks.empty() ? "?" : ", ?";
      sets += (sets.empty() ? "" : ", ") + quote(c.name) + " = ?";
    }
    insert_sql_ = inserted.empty() ? "INSERT INTO " + quote(this->name()) + " DEFAULT VALUES"
                                   : "INSERT INTO " + quote(this->name()) + " (" + inserted + ") VALUES (" + marks + ")";
    if (!key_condition_.empty() && !sets.empty()) {
      update_sql_ = "UPDATE " + quote(this->name()) + " SET " + sets + " WHERE " + key_condition_;
    }
  }

  const std::vector<column<T>>& typed_columns() const { return columns_; }
  const std::vector<const column_info*>& columns() const override { return infos_; }

  // Every column, in declaration order, quoted and joined by ", ".
  const std::string& select_list() const { return select_list_; }
  // Inserts every column but the primary key, bound in declaration order.
  const std::string& insert_sql() const { return insert_sql_; }
  // Writes every column but the primary key (bound first, in declaration
  // order) to the row whose key is bound last; empty without a key.
  const std::string& update_sql() const { return update_sql_; }

 private:
  std::vector<column<T>> columns_;
  std::vector<const column_info*> infos_;  // points into columns_
  std::string select_list_;
  std::string key_condition_;
  std::string insert_sql_;
  std::string update_sql_;
};

template <class T, class... Columns>
std::shared_ptr<const table_base> make_table(std::string name, column<T> first, Columns... rest) {
  std::vector<column<T>> columns{std::move(first), std::move(rest)...};
  return std::make_shared<const table<T>>(std::move(name), std::move(columns));
}

// An index over columns of one table, named by the members they bind.
struct index {
  std::string name;
  std::type_index record;
  std::vector<field_id> fields;
};

template <class T, class... F>
index make_index(std::string name, F T::*... members) {
  return index{std::move(name), std::type_index(typeid(T)), {field_of(members)...}};
}

}  // namespace sqlite
