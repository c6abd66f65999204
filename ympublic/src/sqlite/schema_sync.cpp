#include "sqlite/schema_sync.h"

#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "sqlite/statements.h"

namespace sqlite {

namespace {

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// True when the file's columns of `t` are exactly the declared ones.
bool table_matches(const prepare_statement& prepare, const table_base& t) {
  struct file_column {
    std::string name, type;
    bool not_null, has_default;
    int64_t pk;
  };
  std::vector<file_column> found;
  statement info = prepare("PRAGMA table_info(" + quote(t.name()) + ")");
  while (info.step()) {
    found.push_back({info.column_text(1), info.column_text(2), info.column_int64(3) != 0, !info.is_null(4),
                     info.column_int64(5)});
  }
  const std::vector<const column_info*>& declared = t.columns();
  if (found.size() != declared.size()) return false;
  int64_t pk_position = 0;
  for (const column_info* c : declared) {
    const int64_t pk = c->primary_key ? ++pk_position : 0;
    bool matched = false;
    for (const file_column& f : found) {
      if (f.name != c->name) continue;
      // column_definition writes every column NOT NULL and without a default, so anything else in
      // the file counts as a difference.
      matched = same_text_ignoring_case(f.type, c->sql_type) && f.not_null && !f.has_default && f.pk == pk;
      break;
    }
    if (!matched) return false;
  }
  return true;
}

bool table_present(const prepare_statement& prepare, const table_base& t) {
  statement exists = prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
  exists.bind(1, t.name());
  return exists.step() && exists.column_int64(0) > 0;
}

sync_result sync_table(const prepare_statement& prepare, const table_base& t) {
  const bool present = table_present(prepare, t);
  if (present && table_matches(prepare, t)) return sync_result::already_in_sync;
  if (present) prepare("DROP TABLE " + quote(t.name())).run();
  prepare(t.create_statement()).run();
  return present ? sync_result::dropped_and_recreated : sync_result::new_table_created;
}

}  // namespace

const table_base* find_table(const std::vector<schema_element>& elements, std::type_index record) {
  for (const schema_element& e : elements) {
    auto* t = std::get_if<std::shared_ptr<const table_base>>(&e);
    if (t && (*t)->record() == record) return t->get();
  }
  return nullptr;
}

void check_index(const std::vector<schema_element>& elements, const index& i) {
  const table_base* t = find_table(elements, i.record);
  if (!t) throw std::logic_error("index " + i.name + " names a record type without a table");
  // Called only for its exception when the field is not a column.
  for (const field_id& f : i.fields) column_name(*t, f);
}

std::map<std::string, sync_result> sync_elements(const std::vector<schema_element>& elements,
                                                 const prepare_statement& prepare) {
  std::map<std::string, sync_result> results;
  // Walking backwards means an index must be declared ahead of its table: the table is then synced
  // first, and an index lost with a dropped table is created again afterwards.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if (auto* t = std::get_if<std::shared_ptr<const table_base>>(&*it)) {
      results[(*t)->name()] = sync_table(prepare, **t);
    } else {
      const index& i = std::get<index>(*it);
      prepare(create_index_sql(*find_table(elements, i.record), i)).run();
    }
  }
  return results;
}

std::vector<std::string> tables_out_of_line(const std::vector<schema_element>& elements,
                                            const prepare_statement& prepare) {
  std::vector<std::string> names;
  for (const schema_element& e : elements) {
    auto* t = std::get_if<std::shared_ptr<const table_base>>(&e);
    if (t && !(table_present(prepare, **t) && table_matches(prepare, **t))) names.push_back((*t)->name());
  }
  return names;
}

}  // namespace sqlite
