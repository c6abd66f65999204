// A diagnostic read of one table of a user's database, with the add-in's
// own storage code (same path, key and lock) in its read-only mode: nothing
// is created, stamped, discarded or checkpointed. Never part of the add-in.
//
// The add-in keeps its own copy of the database engine. Two copies of the
// engine in one process do not see each other's file locks, so one closing
// its connection could remove the write-ahead log the other still uses; the
// dump therefore always runs in a process of its own (`netflow-host dump`).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netflowhost {

// The six tables of the user's database.
const std::vector<std::string>& knownTables();
bool isKnownTable(const std::string& table);
// "netflow_action_note, app_action_note, ..."
std::string tableNames();
// RunError naming `where`, the table and the valid names, unless known.
void requireKnownTable(const std::string& table, const std::string& where);

// Every row of `table` of `userId`'s database, in id order, as objects with
// the column names as keys; an empty array when the database does not
// exist yet. The product home must be entered first. RunError naming the
// file and the reason when the database cannot be read as it is.
nlohmann::json readTableRows(const std::string& userId, const std::string& table);

// The same with the table's column names, also when it has no rows.
struct TableRows {
  std::vector<std::string> columns;
  nlohmann::json rows;
};
TableRows readTable(const std::string& userId, const std::string& table);

// Runs `netflow-host dump` for the table in a child process and returns its
// rows (none when the database does not exist yet). RunError naming
// `where` when the child fails.
nlohmann::json dumpInChildProcess(const std::filesystem::path& home, const std::string& seed,
                                  const std::string& userId, const std::string& table, const std::string& where);

}  // namespace netflowhost
