/*
 * Replaces relative time texts inside a JSON value by numbers, walking arrays and objects
 * recursively and copying other values as they are. The caller takes one Moment and passes it in,
 * so all texts in a value are measured from the same instant.
 */
#include "scenario/time_values.h"

#include <limits>

#include "failure.h"
#include "ym/clock.h"
#include "ym/platform/env.h"

namespace netflowhost {

namespace {

// 11644473600 seconds from 1601 to 1970, in 100 ns ticks.
constexpr int64_t kFileTimeOf1970 = 116444736000000000;

// "" gives 0, "+N" and "-N" give ±N; false for anything else.
bool parseOffset(const std::string& text, int64_t& offset) {
  if (text.empty()) {
    offset = 0;
    return true;
  }
  // A lone sign is refused. The limit of 19 leaves 18 digits, which fit in int64_t, so stoll
  // cannot overflow.
  if ((text[0] != '+' && text[0] != '-') || text.size() < 2 || text.size() > 19) return false;
  if (text.find_first_not_of("0123456789", 1) != std::string::npos) return false;
  const int64_t magnitude = std::stoll(text.substr(1));
  offset = text[0] == '-' ? -magnitude : magnitude;
  return true;
}

nlohmann::json resolveText(const std::string& text, const Moment& moment, const std::string& where) {
  static const std::string kNow = "@now";
  static const std::string kFileTime = "@filetime:now";
  int64_t offset = 0;
  if (text.rfind(kFileTime, 0) == 0) {
    if (!parseOffset(text.substr(kFileTime.size()), offset)) throw RunError(where + ": bad time text \"" + text + "\"");
    // The offset is in milliseconds here too: "@filetime:now+1000" moves the result by 10000000
    // ticks.
    return localFileTime(moment.utcMs + offset, moment.biasMinutes);
  }
  // "@nowhere" also lands here and is refused, as "here" is no offset.
  if (text.rfind(kNow, 0) == 0) {
    if (!parseOffset(text.substr(kNow.size()), offset)) throw RunError(where + ": bad time text \"" + text + "\"");
    return moment.utcMs + offset;
  }
  // Has to follow the full match above, or it would refuse valid texts too.
  if (text.rfind("@filetime", 0) == 0) throw RunError(where + ": bad time text \"" + text + "\"");
  return text;
}

}  // namespace

Moment Moment::now() {
  Moment m;
  m.utcMs = static_cast<int64_t>(ym::nowMs());
  m.biasMinutes = ym::os::env().timeZoneBiasMinutes();
  return m;
}

uint64_t localFileTime(int64_t utcMs, int32_t biasMinutes) {
  // At UTC+8 the bias is -480, so utcMs 0 gives localMs 28800000.
  const int64_t localMs = utcMs - static_cast<int64_t>(biasMinutes) * 60000;
  return static_cast<uint64_t>(localMs * 10000 + kFileTimeOf1970);
}

nlohmann::json resolveTimes(const nlohmann::json& value, const Moment& moment, const std::string& where) {
  if (value.is_string()) return resolveText(value.get<std::string>(), moment, where);
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (size_t i = 0; i < value.size(); ++i) {
      // The path grows on the way down, so an error can name "events[2].time".
      out.push_back(resolveTimes(value[i], moment, where + "[" + std::to_string(i) + "]"));
    }
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[it.key()] = resolveTimes(it.value(), moment, where + "." + it.key());
    }
    return out;
  }
  return value;
}

}  // namespace netflowhost
