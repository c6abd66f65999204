#include "scenario/increment_check.h"

#include <cstdint>

#include "failure.h"
#include "ym/json_nesting.h"

namespace netflowhost {

using nlohmann::json;

namespace {

enum class Kind { text, u8, u16, u64 };

struct Field {
  const char* key;
  Kind kind;
  bool required;
};

// Only softwareID is required; the other fields may be absent but are checked when present.
const Field kFields[] = {
    {"softwareID", Kind::text, true}, {"ulSendedSize", Kind::u64, false}, {"ulRecvedSize", Kind::u64, false},
    {"ulSendRate", Kind::u64, false}, {"ulRecvRate", Kind::u64, false},   {"pid", Kind::u64, false},
    {"timestamp", Kind::u64, false},  {"ipFamily", Kind::u16, false},     {"protocol", Kind::u8, false},
    {"localIP", Kind::text, false},   {"localPort", Kind::u16, false},    {"remoteIP", Kind::text, false},
    {"remotePort", Kind::u16, false},
};

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::text: return "a string";
    case Kind::u8: return "an unsigned 8-bit number (0 to 255)";
    case Kind::u16: return "an unsigned 16-bit number (0 to 65535)";
    case Kind::u64: return "an unsigned 64-bit number";
  }
  return "";
}

// A number must be a non-negative integer: 70000 fails u16, and -1 and 443.0 fail each numeric
// kind. Signed storage is accepted because JSON built from C++ int values, as in demoIncrements,
// holds positive numbers that way.
bool fits(const json& value, Kind kind) {
  if (kind == Kind::text) return value.is_string();
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) return false;
  const uint64_t n = value.get<uint64_t>();
  return kind == Kind::u64 || (kind == Kind::u16 && n <= UINT16_MAX) || (kind == Kind::u8 && n <= UINT8_MAX);
}

// Line and column (both from 1) of byte `offset`.
std::string position(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

json parseIncrementList(const std::string& text, const std::string& where) {
  // The add-in holds a list to the same limit.
  if (!ym::jsonNestingWithinLimit(text)) {
    throw RunError(where + ": nests deeper than " + std::to_string(ym::kMaxJsonNesting) + " levels");
  }
  json list;
  try {
    list = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts the byte it stopped at from 1.
    const size_t at = e.byte == 0 ? 0 : e.byte - 1;
    std::string reason = e.what();
    if (auto colon = reason.rfind(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
    throw RunError(where + ": not valid JSON at " + position(text, at) + ": " + reason);
  } catch (const json::exception& e) {
    // A number beyond what a double holds (1e999999), for one.
    std::string reason = e.what();
    if (auto bracket = reason.find("] "); bracket != std::string::npos) reason = reason.substr(bracket + 2);
    throw RunError(where + ": cannot be read: " + reason);
  }
  if (!list.is_array()) {
    throw RunError(where + ": the list must be a JSON array of increments, not " + list.type_name());
  }
  return list;
}

std::vector<std::string> checkIncrements(const json& list) {
  std::vector<std::string> warnings;
  if (!list.is_array()) return {"the list is not an array"};
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string at = "increment " + std::to_string(i);
    const json& item = list[i];
    if (!item.is_object()) {
      warnings.push_back(at + ": is " + std::string(item.type_name()) + ", not an object");
      continue;
    }
    // The loop goes by the table, so keys it does not list pass without a warning. A null counts
    // as present and is reported, as it fits no kind.
    for (const Field& f : kFields) {
      auto it = item.find(f.key);
      if (it == item.end()) {
        if (f.required) warnings.push_back(at + ": field \"" + f.key + "\" is missing");
        continue;
      }
      if (!fits(*it, f.kind)) {
        warnings.push_back(at + ": field \"" + f.key + "\": " + it->dump() + " is not " + kindName(f.kind));
      }
    }
  }
  return warnings;
}

}  // namespace netflowhost
