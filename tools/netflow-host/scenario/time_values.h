// Times written relative to the moment a step runs:
//   "@now", "@now+N", "@now-N"       milliseconds since 1970 UTC
//   "@filetime:now", "@filetime:now+N", "@filetime:now-N"
//                                    local file time (100 ns since 1601,
//                                    local time), as the producer publishes it
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace netflowhost {

struct Moment {
  int64_t utcMs = 0;
  int32_t biasMinutes = 0;  // UTC = local time + bias
  static Moment now();
};

// Local file time of `utcMs`.
uint64_t localFileTime(int64_t utcMs, int32_t biasMinutes);

// A copy of `value` with every time text replaced by its number. RunError
// naming `where` and the field when a text starts like one but is not.
nlohmann::json resolveTimes(const nlohmann::json& value, const Moment& moment, const std::string& where);

}  // namespace netflowhost
