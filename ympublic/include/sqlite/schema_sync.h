// A storage's declared elements (tables and indexes) and bringing a file's
// schema in line with them.
//
// Synchronisation visits the elements from the last declared to the first,
// so a table declared after its indexes is made before them: a missing
// table is created; a table whose columns differ in name, type (compared
// case-insensitively), NOT NULL, default or primary key, or that has extra
// or missing columns, is dropped and created anew (its rows are lost); a
// matching table is left alone; every index is created when it does not
// exist. Every statement goes through the caller's `prepare`, so it is
// logged, observed and cached as the storage's own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "sqlite/schema.h"
#include "sqlite/statement.h"

namespace sqlite {

enum class sync_result { already_in_sync, new_table_created, dropped_and_recreated };

using schema_element = std::variant<std::shared_ptr<const table_base>, index>;

// The table declared for `record`; null when there is none.
const table_base* find_table(const std::vector<schema_element>& elements, std::type_index record);

// Raises std::logic_error when `i` names a record type without a table
// among `elements`, or a member that is not a column of that table.
void check_index(const std::vector<schema_element>& elements, const index& i);

// Prepares one statement on the connection being synchronised.
using prepare_statement = std::function<statement(const std::string& sql)>;

// The outcome for every declared table, by name.
std::map<std::string, sync_result> sync_elements(const std::vector<schema_element>& elements,
                                                 const prepare_statement& prepare);

// The declared tables that synchronisation would create or drop: missing
// from the file, or held there with other columns. In declaration order;
// only reads.
std::vector<std::string> tables_out_of_line(const std::vector<schema_element>& elements,
                                            const prepare_statement& prepare);

}  // namespace sqlite
