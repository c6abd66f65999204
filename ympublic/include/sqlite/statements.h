// The statement texts built from the declarations: table and index
// definitions, the per-table INSERT, UPDATE and column list, and the
// DELETE and SELECT texts with their WHERE, ORDER BY and LIMIT clauses.
//
// Files and tests rely on these texts as they are: identifiers are always
// quoted, values never appear in them (every value is a "?" whose value is
// appended to `binds`, in the order of the marks).
#pragma once

#include <string>
#include <vector>

#include "sqlite/statement.h"

namespace sqlite {

struct column_info;
struct field_id;
struct clauses;
struct index;
class table_base;

// Quotes a declared identifier for statement text.
std::string quote(const std::string& identifier);

// The column's definition in CREATE TABLE.
std::string column_definition(const column_info& column);

// CREATE TABLE of `table` with `columns` in declaration order.
std::string create_table_sql(const std::string& table, const std::vector<const column_info*>& columns);

// The texts that depend on a table's declaration alone, built once per table.
struct row_statements {
  // Every column, in declaration order, quoted and joined by ", ".
  std::string select_list;
  // Inserts every column but the primary key, bound in declaration order.
  std::string insert;
  // Writes every column but the primary key (bound first, in declaration
  // order) to the row whose key is bound last; empty without a key or
  // without another column.
  std::string update;
};
row_statements render_row_statements(const std::string& table, const std::vector<const column_info*>& columns);

// The name of the column of `t` bound to `field`; raises std::logic_error
// when the member is not one of its columns.
const std::string& column_name(const table_base& t, const field_id& field);

// " WHERE ... AND ...", " ORDER BY ...", " LIMIT ? OFFSET ?" as `cl` has
// them (each part only when present).
std::string render_clauses(const table_base& t, const clauses& cl, std::vector<value>& binds);

std::string delete_sql(const table_base& t, const clauses& cl, std::vector<value>& binds);
// Whole rows: `select_list` is the table's own (row_statements::select_list).
std::string select_rows_sql(const table_base& t, const std::string& select_list, const clauses& cl,
                            std::vector<value>& binds);
std::string select_column_sql(const table_base& t, const field_id& column, bool distinct, const clauses& cl,
                              std::vector<value>& binds);
std::string sum_sql(const table_base& t, const field_id& column, const clauses& cl, std::vector<value>& binds);

// CREATE INDEX IF NOT EXISTS of `i` over its columns of `t`.
std::string create_index_sql(const table_base& t, const index& i);

}  // namespace sqlite
