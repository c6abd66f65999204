/*
 * Turns the texts of --from and --to into milliseconds since 1970 UTC, and turns such milliseconds
 * back into text for display. parseTimeRange settles the end first, because a missing start is
 * counted back from it. Both ends go through parseTimePoint, which tries plain numbers, words,
 * relative times and months before it leaves the rest to isoTime. Parsers return nullopt for a
 * text they refuse; parseTimeRange alone turns that into a UsageError, with dateProblem adding the
 * reason where it finds one.
 */
#include "command_line/time_range.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "failure.h"
#include "local_calendar.h"

namespace netflowhost {

namespace {

// A fixed 24 hours, so "-1d" goes back exactly 86400000 ms even across a clock change, while
// "yesterday" goes by the calendar.
constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
constexpr uint64_t kWeekMs = 7 * kDayMs;

// The month must be 1 to 12, since it indexes the array; callers check it first. By the century
// rule 2000 has a 29 February and 2100 has none.
int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Guards the std::stoi and std::stoull calls, which would throw on an empty text and accept a sign
// or leading blanks. An empty text counts as no number.
bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Returns a copy because std::localtime hands out a shared buffer that a later call may overwrite.
std::optional<std::tm> localParts(uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm* parts = std::localtime(&seconds);
  if (!parts) return std::nullopt;
  return *parts;
}

// The day may leave the month: on the 1st, "yesterday" asks for day 0, and on the 31st the end of
// today is day 32. This relies on localCalendarMs to carry such days over. Counting calendar days
// instead of 24 hours keeps the result at midnight when the clocks change.
std::optional<uint64_t> localMidnight(uint64_t nowMs, int daysBack, bool asEnd) {
  const auto today = localParts(nowMs);
  if (!today) return std::nullopt;
  const int day = today->tm_mday - daysBack + (asEnd ? 1 : 0);
  const auto ms = localCalendarMs(today->tm_year + 1900, today->tm_mon + 1, day, 0, 0, 0);
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<uint64_t>(*ms);
}

// The shortest form is a minus, one digit and a unit. "-90s" gives 90 * 1000, so 90000 ms before
// now.
std::optional<uint64_t> relative(const std::string& text, uint64_t nowMs) {
  if (text.size() < 3 || text[0] != '-' || !allDigits(text.substr(1, text.size() - 2))) return std::nullopt;
  // Leaves at most ten digits, so even 9999999999 weeks, about 6.0e18 ms, fits in 64 bits.
  if (text.size() > 12) return std::nullopt;
  uint64_t unit = 0;
  switch (text.back()) {
    case 's': unit = 1000; break;
    case 'm': unit = 60000; break;
    case 'h': unit = 3600000; break;
    case 'd': unit = kDayMs; break;
    case 'w': unit = kWeekMs; break;
    default: return std::nullopt;
  }
  const uint64_t back = std::stoull(text.substr(1, text.size() - 2)) * unit;
  // A time before 1970 becomes 0, as the unsigned subtraction would wrap round to a huge value.
  return back > nowMs ? 0 : nowMs - back;
}

// "2026-12-22", "2026-12-22T10:00", "2026-12-22 10:00:05.250+01:00", ...
// `skipped`, when given, tells a local time that the clocks skip.
std::optional<uint64_t> isoTime(const std::string& text, bool asEnd, bool* skipped = nullptr) {
  int year = 0, month = 0, day = 0;
  size_t at = 0;
  auto number = [&](size_t digits, int& out) {
    if (at + digits > text.size() || !allDigits(text.substr(at, digits))) return false;
    out = std::stoi(text.substr(at, digits));
    at += digits;
    return true;
  };
  // Moves on only when the character matches, so a failed try costs nothing and optional parts can
  // be probed.
  auto expect = [&](char c) { return at < text.size() && text[at] == c ? (++at, true) : false; };
  if (!number(4, year) || !expect('-') || !number(2, month) || !expect('-') || !number(2, day)) return std::nullopt;
  // A day the month does not have (2027-02-30) is refused, not carried
  // into the next month.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  int hour = 0, minute = 0, second = 0, millis = 0;
  const bool dateOnly = at == text.size();
  if (!dateOnly) {
    if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
    ++at;
    if (!number(2, hour) || !expect(':') || !number(2, minute)) return std::nullopt;
    if (expect(':')) {
      if (!number(2, second)) return std::nullopt;
      if (expect('.')) {
        const size_t begin = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        // Padding and cutting give exactly three digits: ".2" becomes 200, ".25" becomes 250, and
        // ".1239" is cut to 123.
        const std::string fraction = (text.substr(begin, at - begin) + "000").substr(0, 3);
        if (at == begin) return std::nullopt;
        millis = std::stoi(fraction);
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  std::optional<int64_t> offsetMinutes;  // zone east of UTC
  if (at < text.size()) {
    if (text[at] == 'Z' && at + 1 == text.size()) {
      offsetMinutes = 0;
    } else if (text[at] == '+' || text[at] == '-') {
      const int sign = text[at] == '-' ? -1 : 1;
      ++at;
      int oh = 0, om = 0;
      if (!number(2, oh)) return std::nullopt;
      // The result is ignored on purpose: "+01:00" and "+0100" are both accepted.
      expect(':');
      if (!number(2, om) || at != text.size() || oh > 23 || om > 59) return std::nullopt;
      // The sign covers hours and minutes together: "-05:30" is -330. The offset is subtracted
      // below, so 10:00+01:00 becomes 09:00 UTC.
      offsetMinutes = sign * (oh * 60 + om);
    } else {
      return std::nullopt;
    }
  }
  const int extraDay = dateOnly && asEnd ? 1 : 0;
  int64_t ms = 0;
  if (offsetMinutes) {
    ms = (daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + extraDay) * 86400000 +
         (hour * 3600 + minute * 60 + second) * 1000LL - *offsetMinutes * 60000;
  } else {
    const auto local = localCalendarMs(year, month, day + extraDay, hour, minute, second);
    if (!local) return std::nullopt;
    ms = *local;
  }
  ms += millis;
  if (ms < 0) return std::nullopt;
  // A bare date is exempt, so it stays valid in a zone whose clocks skip midnight. A time with an
  // offset names one instant and cannot be skipped.
  if (!offsetMinutes && !dateOnly) {
    // A local time the clocks skip (the hour daylight saving leaves out)
    // would otherwise be moved by the C library to another hour.
    const auto back = localParts(static_cast<uint64_t>(ms));
    if (!back || back->tm_hour != hour || back->tm_min != minute) {
      if (skipped) *skipped = true;
      return std::nullopt;
    }
  }
  return static_cast<uint64_t>(ms);
}

// Why a text that looks like a date is none, for the message.
std::string dateProblem(const std::string& text) {
  if (text.size() < 10 || !allDigits(text.substr(0, 4)) || text[4] != '-' || !allDigits(text.substr(5, 2)) ||
      text[7] != '-' || !allDigits(text.substr(8, 2))) {
    return "";
  }
  // The digit checks above make these conversions safe from exceptions. For "2026-02-30" the
  // answer is " (2026-02 has 28 days)".
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12) return " (there is no month " + text.substr(5, 2) + ")";
  if (day < 1 || day > daysInMonth(year, month)) {
    return " (" + text.substr(0, 7) + " has " + std::to_string(daysInMonth(year, month)) + " days)";
  }
  bool skipped = false;
  // Parses once more only to learn whether the clocks skip the time; the result itself is not
  // needed.
  isoTime(text, false, &skipped);
  return skipped ? " (the local clocks skip that time when daylight saving starts)" : "";
}

std::string twoDigits(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// The order matters: digits alone are milliseconds, so "2026" is 2026 ms after 1970 and not a
// year. `asEnd` changes only today, yesterday, months and bare dates.
std::optional<uint64_t> parseTimePoint(const std::string& text, uint64_t nowMs, bool asEnd) {
  if (allDigits(text)) {
    // Nineteen digits always fit in 64 bits; twenty might make std::stoull throw.
    if (text.size() > 19) return std::nullopt;
    return std::stoull(text);
  }
  if (text == "now") return nowMs;
  if (text == "today") return localMidnight(nowMs, 0, asEnd);
  if (text == "yesterday") return localMidnight(nowMs, 1, asEnd);
  if (auto back = relative(text, nowMs)) return back;
  if (text.size() == 7 && allDigits(text.substr(0, 4)) && text[4] == '-' && allDigits(text.substr(5, 2))) {
    // A local month: its first midnight, or as an end the next month's.
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2));
    if (month < 1 || month > 12) return std::nullopt;
    // For December as an end this passes month 13 and relies on localCalendarMs to carry it into
    // January.
    const auto ms = localCalendarMs(year, month + (asEnd ? 1 : 0), 1, 0, 0, 0);
    if (!ms || *ms < 0) return std::nullopt;
    return static_cast<uint64_t>(*ms);
  }
  return isoTime(text, asEnd);
}

TimeRange parseTimeRange(const std::string& command, const std::optional<std::string>& from,
                         const std::optional<std::string>& to, uint64_t nowMs) {
  static const char kForms[] =
      "; use milliseconds, a date or time such as 2026-12-22 or 2026-12-22T10:00 (local, or with Z or +01:00), "
      "a month such as 2026-01, "
      "now, today, yesterday, or -90s, -30m, -1h, -7d, -2w";
  TimeRange range;
  // The end is exclusive, so one is added to take in what is stamped with the present millisecond.
  range.end = nowMs + 1;
  if (to) {
    const auto end = parseTimePoint(*to, nowMs, true);
    if (!end) throw UsageError(command + ": --to \"" + *to + "\" is not a time" + dateProblem(*to) + kForms);
    range.end = *end;
  }
  // Counted from the chosen end, not from now: with --to 2026-01 the default start is seven days
  // before 1 February. An end within the first week of 1970 starts at 0.
  range.start = range.end > kWeekMs ? range.end - kWeekMs : 0;
  if (from) {
    const auto start = parseTimePoint(*from, nowMs, false);
    if (!start) throw UsageError(command + ": --from \"" + *from + "\" is not a time" + dateProblem(*from) + kForms);
    range.start = *start;
  }
  // Equal ends are refused too, as the range would be empty. The same date for both is fine: its
  // end is the next midnight.
  if (range.end <= range.start) {
    throw UsageError(command + ": the range ends before it starts: --from " + formatTime(range.start, false) +
                     " is not before --to " + formatTime(range.end, false) + " (" + zoneLabel(range.start, false) +
                     ")");
  }
  return range;
}

// Milliseconds are dropped. A time the C library cannot convert is shown as its plain number.
std::string formatTime(uint64_t ms, bool utc) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm* parts = utc ? std::gmtime(&seconds) : std::localtime(&seconds);
  if (!parts) return std::to_string(ms);
  char text[32];
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", parts) == 0) return std::to_string(ms);
  return text;
}

// The label holds for `ms` alone, since daylight saving can change both name and offset within a
// year.
std::string zoneLabel(uint64_t ms, bool utc) {
  if (utc) return "UTC";
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  const std::tm* local = std::localtime(&seconds);
  if (!local) return "local time";
  // Copied before std::gmtime runs, which may reuse the same buffer.
  std::tm copy = *local;
  char name[64] = "";
  std::strftime(name, sizeof(name), "%Z", &copy);
  // The offset from the calendar fields, so that no platform's tm_gmtoff
  // is needed.
  const std::tm* universal = std::gmtime(&seconds);
  if (!universal) return name;
  const int64_t localDays = daysFromCivil(copy.tm_year + 1900, static_cast<unsigned>(copy.tm_mon + 1),
                                          static_cast<unsigned>(copy.tm_mday));
  const int64_t utcDays = daysFromCivil(universal->tm_year + 1900, static_cast<unsigned>(universal->tm_mon + 1),
                                        static_cast<unsigned>(universal->tm_mday));
  // The day difference covers zones where the date differs: 00:30 local on the 23rd against 23:30
  // UTC on the 22nd gives 1440 - 23 * 60 = 60 minutes.
  const int64_t minutes = (localDays - utcDays) * 1440 + (copy.tm_hour - universal->tm_hour) * 60 +
                          (copy.tm_min - universal->tm_min);
  // Split without the sign, so that -330 becomes "UTC-05:30" and not two negative parts.
  const int64_t magnitude = minutes < 0 ? -minutes : minutes;
  const std::string offset =
      std::string("UTC") + (minutes < 0 ? "-" : "+") + twoDigits(magnitude / 60) + ":" + twoDigits(magnitude % 60);
  const std::string shown = name;
  if (shown == "UTC" && minutes == 0) return "UTC";
  // Some systems name the zone in words ("W. Europe Standard Time"): the
  // offset alone says it in less room.
  const bool abbreviation = !shown.empty() && shown.size() <= 6 && shown.find(' ') == std::string::npos;
  return abbreviation && shown != "UTC" ? shown + ", " + offset : offset;
}

}  // namespace netflowhost
