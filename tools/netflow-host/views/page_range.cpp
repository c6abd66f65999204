/*
 * Turns the query parameters of a page request into a start, an end and a key. An explicit from or
 * to takes precedence over a named range, and the named ranges count back from one shared end, a
 * millisecond past nowMs. A failure returns nullopt with its message in error, which a success
 * leaves untouched.
 */
#include "page_range.h"

#include "local_time.h"

namespace netflowhost {

namespace {

constexpr uint64_t kHourMs = 3600000;

std::optional<std::string> parameter(const std::multimap<std::string, std::string>& parameters, const char* name) {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

// Digits alone are milliseconds. The 19-digit limit keeps std::stoull from overflowing, as
// 9999999999999999999 is still below 2^64. Other text, the empty one included, goes to
// parseLocalInput.
std::optional<uint64_t> moment(const std::string& text) {
  if (!text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoull(text);
  }
  return parseLocalInput(text);
}

}  // namespace

std::optional<PageRange> pageRange(const std::multimap<std::string, std::string>& parameters, uint64_t nowMs,
                                   std::string& error) {
  // The end includes the current millisecond, as the text report's does.
  const uint64_t end = nowMs + 1;
  const auto last = [&](uint64_t span, const char* key) {
    // A span longer than the time since 1970 starts at 0, since the unsigned difference would
    // wrap.
    return PageRange{end > span ? end - span : 0, end, key, true};
  };
  const auto from = parameter(parameters, "from");
  auto to = parameter(parameters, "to");
  if (to && to->empty()) to.reset();  // the form's end left empty
  if (from || to) {
    if (!from) {
      error = "a custom range needs from";
      return std::nullopt;
    }
    const auto start = moment(*from);
    const auto stop = to ? moment(*to) : std::optional<uint64_t>(end);
    if (!start || !stop) {
      error = "from and to must be local date-times (YYYY-MM-DDTHH:MM) or milliseconds";
      return std::nullopt;
    }
    // Equal moments pass, so a caller can receive start == end.
    if (*start > *stop) {
      error = "from is after to";
      return std::nullopt;
    }
    return PageRange{*start, *stop, "custom", !to};
  }
  const std::string range = parameter(parameters, "range").value_or("week");
  if (range == "hour") return last(kHourMs, "hour");
  if (range == "day") return last(24 * kHourMs, "day");
  if (range == "week") return last(7 * 24 * kHourMs, "week");
  error = "range must be hour, day or week";
  return std::nullopt;
}

}  // namespace netflowhost
