#include "scenario/json_fields.h"

#include "failure.h"

namespace netflowhost {

namespace {

std::string field(const std::string& where, const char* key) { return where + ": field \"" + key + "\""; }

// Names and paths reach the stand-ins and the OS as C strings, where a NUL
// would silently cut them short ("a\u0000b" would act as "a").
void refuseNul(const std::string& text, const std::string& where, const char* key) {
  if (text.find('\0') != std::string::npos) throw RunError(field(where, key) + " must not hold a NUL character");
}

}  // namespace

void requireObject(const json& value, const std::string& where) {
  if (!value.is_object()) throw RunError(where + ": must be an object");
}

// The result refers into `object`, which therefore has to outlive it.
const json& requireField(const json& object, const char* key, const std::string& where) {
  requireObject(object, where);
  auto it = object.find(key);
  if (it == object.end()) throw RunError(field(where, key) + " is missing");
  return *it;
}

std::string requireString(const json& object, const char* key, const std::string& where) {
  const json& value = requireField(object, key, where);
  if (!value.is_string()) throw RunError(field(where, key) + " must be a string");
  std::string text = value.get<std::string>();
  refuseNul(text, where, key);
  return text;
}

std::optional<std::string> optionalRawString(const json& object, const char* key, const std::string& where) {
  requireObject(object, where);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw RunError(field(where, key) + " must be a string");
  return it->get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key, const std::string& where) {
  std::optional<std::string> text = optionalRawString(object, key, where);
  if (text) refuseNul(*text, where, key);
  return text;
}

uint64_t requireUnsigned(const json& object, const char* key, const std::string& where) {
  const json& value = requireField(object, key, where);
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  throw RunError(field(where, key) + " must be an unsigned integer");
}

std::optional<uint64_t> optionalUnsigned(const json& object, const char* key, const std::string& where) {
  requireObject(object, where);
  if (!object.contains(key)) return std::nullopt;
  return requireUnsigned(object, key, where);
}

int64_t requireInteger(const json& object, const char* key, const std::string& where) {
  const json& value = requireField(object, key, where);
  // An unsigned value passes up to INT64_MAX, 9223372036854775807; one more would not fit the
  // signed result.
  if (value.is_number_integer() && (!value.is_number_unsigned() || value.get<uint64_t>() <= INT64_MAX)) {
    return value.get<int64_t>();
  }
  throw RunError(field(where, key) + " must be an integer");
}

bool optionalBool(const json& object, const char* key, bool fallback, const std::string& where) {
  requireObject(object, where);
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // A whole number serves as a flag too: 0 is false, 1 and -1 are true.
  if (it->is_number_integer()) return it->get<int64_t>() != 0;
  throw RunError(field(where, key) + " must be true or false");
}

// The pointer refers into `object`. An empty array gives a non-null pointer, so callers can tell
// it from an absent key.
const json* optionalArray(const json& object, const char* key, const std::string& where) {
  requireObject(object, where);
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (!it->is_array()) throw RunError(field(where, key) + " must be an array");
  return &*it;
}

// The indent of -1 keeps the text on one line, which the scenario runner needs for its output of
// one result per line.
std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace netflowhost
