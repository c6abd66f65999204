/*
 * Turns one table of a user's database into JSON rows. readTable does so in the current process:
 * it checks the table name, opens the database read-only, asks whether it can be read and then
 * selects the rows under the database's lock. dumpInChildProcess gets rows through a second run of
 * the program, whose printed JSON array it parses.
 */
#include "query/dump_table.h"

#include <algorithm>

#include "failure.h"
#include "process/child_process.h"
#include "process/product_home.h"
#include "query/user_databases.h"
#include "sqlite/storage.h"
#include "storage/database_location.h"
#include "storage/network_action_storage.h"
#include "ym/platform/env.h"
#include "ymcore/utils/safe_lock_ipc.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string>& knownTables() {
  static const std::vector<std::string> tables{"netflow_action_note", "app_action_note", "domain_action_note",
                                               "app_port_note",       "domain_zone_note", "app_file_record"};
  return tables;
}

bool isKnownTable(const std::string& table) {
  const auto& tables = knownTables();
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

std::string tableNames() {
  std::string names;
  for (const std::string& t : knownTables()) names += (names.empty() ? "" : ", ") + t;
  return names;
}

// `where` goes in front of the message as it is, so a caller that names a place must include its
// own separator.
void requireKnownTable(const std::string& table, const std::string& where) {
  if (!isKnownTable(table)) throw RunError(where + "unknown table \"" + table + "\"; the tables are " + tableNames());
}

namespace {

TableRows readRows(sqlite::storage& storage, const std::string& table) {
  sqlite::connection_ref connection(storage);
  // A table name cannot be a bound parameter, so it goes into the SQL text, quoted; readTable has
  // already checked it against the known names.
  sqlite::statement statement =
      storage.prepare(connection.get(), "SELECT * FROM " + sqlite::quote(table) + " ORDER BY \"id\"");
  sqlite3_stmt* handle = statement.handle();
  const int columns = sqlite3_column_count(handle);
  TableRows out;
  // Taken before the first step, so a table without rows still reports its columns. The list also
  // keeps their order, which the row objects lose because json sorts its keys.
  for (int c = 0; c < columns; ++c) out.columns.push_back(sqlite3_column_name(handle, c));
  json rows = json::array();
  while (statement.step()) {
    json row = json::object();
    for (int c = 0; c < columns; ++c) {
      const std::string name = sqlite3_column_name(handle, c);
      // SQLite types each value, not the column, so the type is asked again for every row.
      switch (sqlite3_column_type(handle, c)) {
        case SQLITE_INTEGER: row[name] = statement.column_int64(c); break;
        case SQLITE_FLOAT: row[name] = statement.column_double(c); break;
        case SQLITE_NULL: row[name] = nullptr; break;
        default: row[name] = statement.column_text(c); break;
      }
    }
    rows.push_back(std::move(row));
  }
  out.rows = std::move(rows);
  return out;
}

}  // namespace

json readTableRows(const std::string& userId, const std::string& table) { return readTable(userId, table).rows; }

TableRows readTable(const std::string& userId, const std::string& table) {
  requireKnownTable(table, "");
  const ym::wstring path = ymnetflowaction::getDatabasePath(userId, ymnetflowaction::Folders::Leave);
  // Without a file there is no schema to ask, so the column list comes back empty too.
  if (!ym::os::env().pathExists(path)) return {{}, json::array()};
  const std::string shown = ym::os::toUtf8(path);
  ymnetflowaction::NetworkActionStorage owner(userId, ymnetflowaction::DatabaseAccess::ReadOnly);
  ymnetflowaction::NetworkActionDB* db = owner.db();
  try {
    if (const auto why = db->whyUnreadable()) {
      throw RunError(shown + ": " + sqlite_helper::describe(*why, ymnetflowaction::kSchemaVersion));
    }
    db->prepare_open();
    // Held until readRows has copied the rows out.
    Ym::IPLockGuard guard(db->lock);
    sqlite::storage& storage = db->get_storage();
    // The read opens its own read-only connection and closes it, under the lock.
    return readRows(storage, table);
  } catch (const std::system_error& e) {
    throw RunError(shown + ": it cannot be read: " + e.what());
  }
}

json dumpInChildProcess(const fs::path& home, const std::string& seed, const std::string& userId,
                        const std::string& table, const std::string& where) {
  std::error_code ec;
  if (!fs::exists(databaseFile(home, seed, userId), ec)) return json::array();
  const ChildResult child = runSelf({"dump", "--home", home.u8string(), "--user", userId, "--seed", seed, table},
                                    hostFolder(home));
  if (!child.succeeded) throw RunError(where + ": the dump failed" + (child.err.empty() ? "" : ": " + child.err));
  // With exceptions off, malformed output parses to a discarded value, which is no array, so the
  // check below catches it along with JSON of another kind.
  json rows = json::parse(child.out, nullptr, false);
  if (!rows.is_array()) throw RunError(where + ": the dump gave no rows");
  return rows;
}

}  // namespace netflowhost
