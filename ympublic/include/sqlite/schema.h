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
#include "sqlite/statements.h"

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
  std::string definition() const { return column_definition(*this); }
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

  std::string create_statement() const { return create_table_sql(name_, columns()); }

 private:
  std::string name_;
  std::type_index record_;
};

template <class T>
class table : public table_base {
 public:
  table(std::string name, std::vector<column<T>> columns)
      : table_base(std::move(name), std::type_index(typeid(T))), columns_(std::move(columns)) {
    for (const auto& c : columns_) infos_.push_back(&c);
    // The statement texts that depend on the declaration alone are built
    // once here rather than for every row written.
    statements_ = render_row_statements(this->name(), infos_);
  }

  const std::vector<column<T>>& typed_columns() const { return columns_; }
  const std::vector<const column_info*>& columns() const override { return infos_; }

  // See row_statements (statements.h).
  const std::string& select_list() const { return statements_.select_list; }
  const std::string& insert_sql() const { return statements_.insert; }
  const std::string& update_sql() const { return statements_.update; }

 private:
  std::vector<column<T>> columns_;
  std::vector<const column_info*> infos_;  // points into columns_
  row_statements statements_;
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
