// A report read back from its JSON form (`report --json`), so that tests
// can render a fixed report without a database.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace ymtest {

netflowhost::Report reportFromJson(const nlohmann::json& value);
std::string readFile(const std::filesystem::path& file);

}  // namespace ymtest
