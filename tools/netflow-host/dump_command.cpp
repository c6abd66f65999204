// `netflow-host dump`: every row of one table, read from an existing
// database only.
#include <iostream>

#include "commands.h"
#include "failure.h"
#include "output/csv.h"
#include "query/dump_table.h"
#include "scenario/json_fields.h"

namespace netflowhost {

int dumpCommand(const CommandLine& line) {
  const std::string& table = line.positional[0];
  requireKnownTable(table, "dump: ");
  const UserHistory history = enterUserHistory(line);
  TableRows rows;
  try {
    rows = readTable(history.user, table);
  } catch (const RunError& e) {
    throw RunError(std::string("dump: ") + e.what());  // names the file and the reason
  }
  if (!line.flag("--csv")) {
    std::cout << dumpJson(rows.rows) << std::endl;
    return kExitOk;
  }
  std::string out = csvRow(std::vector<CsvCell>(rows.columns.begin(), rows.columns.end()));
  for (const auto& row : rows.rows) {
    std::vector<CsvCell> fields;
    for (const std::string& c : rows.columns) fields.push_back(row.contains(c) ? csvValue(row[c]) : CsvCell::figure(""));
    out += csvRow(fields);
  }
  std::cout << out << std::flush;
  return kExitOk;
}

}  // namespace netflowhost
