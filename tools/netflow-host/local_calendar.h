// Calendar arithmetic and local calendar times, shared by the command line's
// time ranges and the report's views.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>

namespace netflowhost {

// Days since 1970-01-01 of a proleptic Gregorian date.
inline int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The C library's local-time calls share one buffer and the zone's state;
// the web view makes them on its worker threads.
inline std::mutex& localClockMutex() {
  static std::mutex mutex;
  return mutex;
}

// Milliseconds since 1970 UTC of a local calendar time (fields out of range
// carry over, as the C library does); the C library knows the zone's rules,
// daylight saving included. nullopt when it cannot place the time.
inline std::optional<int64_t> localCalendarMs(int year, int month, int day, int hour, int minute, int second) {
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
    std::lock_guard<std::mutex> lock(localClockMutex());
    seconds = std::mktime(&parts);
  }
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds) * 1000;
}

}  // namespace netflowhost
