/*
 * Builds the SQL text for tables, indexes, rows and queries. Names go into the text through quote,
 * while operands and limits become question marks whose values are appended to binds in the same
 * order, so the caller must bind them in that order. The delete, select and sum builders differ
 * only in their opening words and share render_clauses for the rest. Fields are turned into column
 * names by column_name, which throws when the table has no such column.
 */
#include "sqlite/statements.h"

#include <stdexcept>

#include "sqlite/conditions.h"
#include "sqlite/schema.h"

namespace sqlite {

// Doubles each inner quote so that it can't end the identifier early: a"b becomes "a""b".
std::string quote(const std::string& identifier) {
  std::string out = "\"";
  for (char ch : identifier) {
    out.push_back(ch);
    if (ch == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string column_definition(const column_info& column) {
  std::string text = quote(column.name) + " " + column.sql_type;
  if (column.primary_key) text += " PRIMARY KEY";
  // SQLite accepts AUTOINCREMENT only right after PRIMARY KEY, so the order of these pieces
  // matters.
  if (column.autoincrement) text += " AUTOINCREMENT";
  return text + " NOT NULL";
}

std::string create_table_sql(const std::string& table, const std::vector<const column_info*>& columns) {
  std::string sql = "CREATE TABLE " + quote(table) + " (";
  const char* separator = "";
  for (const column_info* c : columns) {
    sql += separator + column_definition(*c);
    separator = ", ";
  }
  return sql + ")";
}

// For a key id and plain columns a and b, the insert names a and b with two marks, and the update
// reads SET "a" = ?, "b" = ? WHERE "id" = ?. Update values are therefore bound plain columns
// first, key last.
row_statements render_row_statements(const std::string& table, const std::vector<const column_info*>& columns) {
  row_statements out;
  std::string key_condition, inserted, marks, sets;
  for (const column_info* c : columns) {
    out.select_list += (out.select_list.empty() ? "" : ", ") + quote(c->name);
    if (c->primary_key) {
      key_condition += (key_condition.empty() ? "" : " AND ") + quote(c->name) + " = ?";
      // Key columns stay out of the insert, which leaves SQLite to assign an integer key.
      continue;
    }
    inserted += (inserted.empty() ? "" : ", ") + quote(c->name);
    marks += marks.empty() ? "?" : ", ?";
    sets += (sets.empty() ? "" : ", ") + quote(c->name) + " = ?";
  }
  // An empty column list is not valid SQL, so a table with nothing but keys takes the DEFAULT
  // VALUES form.
  out.insert = inserted.empty() ? "INSERT INTO " + quote(table) + " DEFAULT VALUES"
                                : "INSERT INTO " + quote(table) + " (" + inserted + ") VALUES (" + marks + ")";
  // Without a key, or without a column to set, update stays empty.
  if (!key_condition.empty() && !sets.empty()) {
    out.update = "UPDATE " + quote(table) + " SET " + sets + " WHERE " + key_condition;
  }
  return out;
}

const std::string& column_name(const table_base& t, const field_id& field) {
  const column_info* c = t.find(field);
  if (!c) throw std::logic_error("a member used in a statement is not a column of " + t.name());
  return c->name;
}

// Two conditions with a limit of 10 rows after skipping 20 end in LIMIT ? OFFSET ?, and binds
// gains the two operands, then 10, then 20. Empty clauses give an empty string, so the statement
// covers the whole table.
std::string render_clauses(const table_base& t, const clauses& cl, std::vector<value>& binds) {
  std::string sql;
  const char* joiner = " WHERE ";
  for (const comparison& term : cl.conditions) {
    sql += joiner + quote(column_name(t, term.field)) + " " + term.op + " ?";
    binds.push_back(term.operand);
    joiner = " AND ";
  }
  joiner = " ORDER BY ";
  for (const order_by_t& o : cl.order) {
    sql += joiner + quote(column_name(t, o.field)) + (o.descending ? " DESC" : "");
    joiner = ", ";
  }
  if (cl.limited) {
    sql += " LIMIT ? OFFSET ?";
    binds.push_back(cl.limit.rows);
    binds.push_back(cl.limit.skip);
  }
  return sql;
}

std::string delete_sql(const table_base& t, const clauses& cl, std::vector<value>& binds) {
  return "DELETE FROM " + quote(t.name()) + render_clauses(t, cl, binds);
}

std::string select_rows_sql(const table_base& t, const std::string& select_list, const clauses& cl,
                            std::vector<value>& binds) {
  return "SELECT " + select_list + " FROM " + quote(t.name()) + render_clauses(t, cl, binds);
}

std::string select_column_sql(const table_base& t, const field_id& column, bool distinct, const clauses& cl,
                              std::vector<value>& binds) {
  return std::string(distinct ? "SELECT DISTINCT " : "SELECT ") + quote(column_name(t, column)) + " FROM " +
         quote(t.name()) + render_clauses(t, cl, binds);
}

// SUM yields NULL, not 0, when no row matches.
std::string sum_sql(const table_base& t, const field_id& column, const clauses& cl, std::vector<value>& binds) {
  return "SELECT SUM(" + quote(column_name(t, column)) + ") FROM " + quote(t.name()) + render_clauses(t, cl, binds);
}

// An existing index of the same name is kept as it is, even if its columns differ.
std::string create_index_sql(const table_base& t, const index& i) {
  std::string sql = "CREATE INDEX IF NOT EXISTS " + quote(i.name) + " ON " + quote(t.name()) + " (";
  const char* separator = "";
  for (const field_id& f : i.fields) {
    sql += separator + quote(column_name(t, f));
    separator = ", ";
  }
  return sql + ")";
}

}  // namespace sqlite
