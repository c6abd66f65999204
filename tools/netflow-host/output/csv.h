// Comma-separated values as RFC 4180 has them: a field with a comma, a
// double quote or a line break is quoted, its quotes doubled; lines end
// with CR LF.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netflowhost {

std::string csvField(const std::string& text);
std::string csvRow(const std::vector<std::string>& fields);
// A JSON scalar as a field: text as it is, numbers in decimal, null and
// absent as empty; arrays and objects as their JSON text.
std::string csvValue(const nlohmann::json& value);

}  // namespace netflowhost
