// The range a request of the web view asks for: "range=hour|day|week", or
// "from" and "to" as local date-times of the page's form (or as
// milliseconds since 1970 UTC). A "to" that is missing or empty means now,
// to the current millisecond.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace netflowhost {

struct PageRange {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string key;  // "hour", "day", "week" or "custom"
  bool endIsNow = true;  // no end was asked for
};

// The range of `parameters` at `nowMs`: a week when nothing is asked.
// nullopt, with `error` set, for a range that cannot be read or whose
// start is after its end.
std::optional<PageRange> pageRange(const std::multimap<std::string, std::string>& parameters, uint64_t nowMs,
                                   std::string& error);

}  // namespace netflowhost
