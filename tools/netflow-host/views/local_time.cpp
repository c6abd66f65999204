#include "local_time.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace netflowhost {

namespace {

// std::localtime hands out one shared buffer; the web view formats on its
// worker threads.
std::mutex& clockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string localText(uint64_t ms, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    const std::tm* local = std::localtime(&seconds);
    if (!local) return std::to_string(ms);
    parts = *local;
  }
  char text[64];
  if (std::strftime(text, sizeof(text), format, &parts) == 0) return std::to_string(ms);
  return text;
}

}  // namespace

std::string formatLocal(uint64_t ms) { return localText(ms, "%Y-%m-%d %H:%M:%S"); }

std::string localZoneName(uint64_t ms) {
  const std::string offset = localText(ms, "%z");  // "+0800"
  std::string utc = "UTC";
  if (offset.size() == 5 && (offset[0] == '+' || offset[0] == '-')) {
    utc += offset.substr(0, 3) + ":" + offset.substr(3);
  }
  const std::string abbreviation = localText(ms, "%Z");
  // Zones without an abbreviation of their own report the offset again.
  if (abbreviation.empty() || abbreviation[0] == '+' || abbreviation[0] == '-' || abbreviation == "UTC") return utc;
  return abbreviation + ", " + utc;
}

std::string localInputValue(uint64_t ms) { return localText(ms, "%Y-%m-%dT%H:%M"); }

std::optional<uint64_t> parseLocalInput(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  const int read = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                               &second, &tail);
  if (read != 5 && read != 6) return std::nullopt;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
      hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // let the zone's rules say
  std::time_t seconds;
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    seconds = std::mktime(&parts);
  }
  if (seconds == static_cast<std::time_t>(-1) || seconds < 0) return std::nullopt;
  return static_cast<uint64_t>(seconds) * 1000;
}

}  // namespace netflowhost
