// Typed reads of scenario fields. Every failure is a RunError that names
// the place ("step 3 (publish).flows") and the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace netflowhost {

using nlohmann::json;

const json& requireField(const json& object, const char* key, const std::string& where);
// Strings name users, applications and paths: one holding a NUL is refused.
std::string requireString(const json& object, const char* key, const std::string& where);
std::optional<std::string> optionalString(const json& object, const char* key, const std::string& where);
// Any string, NUL included (a raw list to publish as it stands).
std::optional<std::string> optionalRawString(const json& object, const char* key, const std::string& where);
uint64_t requireUnsigned(const json& object, const char* key, const std::string& where);
std::optional<uint64_t> optionalUnsigned(const json& object, const char* key, const std::string& where);
int64_t requireInteger(const json& object, const char* key, const std::string& where);
bool optionalBool(const json& object, const char* key, bool fallback, const std::string& where);
// Null when the key is absent; RunError when present but not an array.
const json* optionalArray(const json& object, const char* key, const std::string& where);
void requireObject(const json& value, const std::string& where);

// Text for output: invalid UTF-8 is replaced rather than refused.
std::string dumpJson(const json& value);

}  // namespace netflowhost
