/*
 * Turns milliseconds since 1970 UTC into text on the process's local clock, and such text back
 * into milliseconds. Formatting goes through localText, which copies the C library's shared result
 * under localClockMutex. The zone's offset comes from breaking one instant down as local and as
 * UTC time and subtracting. Parsing checks the field ranges before localCalendarMs makes an
 * instant of them.
 */
#include "local_time.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "local_calendar.h"

namespace netflowhost {

namespace {

// When the time can't be broken down or the format yields no text, the bare millisecond count is
// returned, so callers have no error to handle.
std::string localText(uint64_t ms, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  {
    // std::localtime hands out storage that a later call may overwrite, so the result is copied
    // before the lock is released.
    std::lock_guard<std::mutex> lock(localClockMutex());
    const std::tm* local = std::localtime(&seconds);
    if (!local) return std::to_string(ms);
    parts = *local;
  }
  char text[64];
  if (std::strftime(text, sizeof(text), format, &parts) == 0) return std::to_string(ms);
  return text;
}

// Seconds since 1970 of a broken-down time read as UTC, so that local minus
// UTC gives the offset everywhere.
int64_t secondsOf(const std::tm& t) {
  const int64_t days =
      daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday));
  return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// Minutes east of UTC at `ms`, or nullopt when the C library cannot say.
std::optional<int64_t> offsetMinutes(uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::lock_guard<std::mutex> lock(localClockMutex());
  const std::tm* local = std::localtime(&seconds);
  if (!local) return std::nullopt;
  // std::gmtime may reuse the storage std::localtime just filled, so the local parts are copied
  // first.
  const std::tm localParts = *local;
  const std::tm* utc = std::gmtime(&seconds);
  if (!utc) return std::nullopt;
  return (secondsOf(localParts) - secondsOf(*utc)) / 60;
}

}  // namespace

std::string formatLocal(uint64_t ms) { return localText(ms, "%Y-%m-%d %H:%M:%S"); }

std::string localZoneName(uint64_t ms) {
  std::string utc = "UTC";
  if (const auto minutes = offsetMinutes(ms)) {
    // The sign is printed apart from the magnitude, so that -30 minutes reads "-00:30"; with whole
    // hours of zero the minus would otherwise be lost.
    const int64_t magnitude = *minutes < 0 ? -*minutes : *minutes;
    char text[16];
    std::snprintf(text, sizeof(text), "%c%02d:%02d", *minutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
    utc += text;
  }
  const std::string name = localText(ms, "%Z");
  // Zones without a name of their own report the offset again.
  if (name.empty() || name[0] == '+' || name[0] == '-' || name == "UTC") return utc;
  return name + ", " + utc;
}

std::string localInputValue(uint64_t ms) { return localText(ms, "%Y-%m-%dT%H:%M"); }

std::optional<uint64_t> parseLocalInput(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  const int read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                               &second, &tail);
  // The count is 5 without seconds and 6 with them; a character after the seconds fills tail,
  // makes it 7 and is refused.
  if (read != 5 && read != 6) return std::nullopt;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
      hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  const auto ms = localCalendarMs(year, month, day, hour, minute, second);
  // East of UTC, the first local hours of 1970 fall before the epoch and have no unsigned value.
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<uint64_t>(*ms);
}

}  // namespace netflowhost
