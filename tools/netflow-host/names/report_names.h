// The readers' side of the names store: a report's peers get the names
// their applications' traffic gave them in the report's range.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "report/report.h"

namespace netflowhost {

// Reads the names standing in the report's range from the user's names
// store beside `databaseFile` and gives them to the report's peers. A
// user without a store has no names (nothing is made); a store that
// cannot be read is said on `notes`, and the report goes on without.
void addLearntNames(Report& report, const std::filesystem::path& databaseFile, const std::string& user,
                    const std::string& command, std::ostream& notes);

}  // namespace netflowhost
