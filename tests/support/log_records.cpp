#include "log_records.h"

#include <sstream>

#include "ymcore_control.h"

namespace ymtest {
namespace {

// The log file escapes line feeds, carriage returns, tabs, NULs and
// backslashes so that a record stays on one line.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      case '\\': out.push_back('\\'); break;
      // An unknown escape keeps both characters: \x stays \x.
      default: out.push_back('\\'); out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<LogRecord> parseLog(const std::string& text) {
  std::vector<LogRecord> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    size_t from = 0;
    // Cuts off three fields, each ended by a tab; the rest is the message. From "2", "a.cpp:7",
    // "f" and "hi\n" come level 2, function f and the message "hi" with a real line feed. The file
    // position is dropped.
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    // Lines with fewer than three tabs are skipped, not reported.
    if (fields.size() != 3) continue;
    // stoi throws if the level does not start with a number.
    records.push_back({std::stoi(fields[0]), fields[2], unescape(line.substr(from))});
  }
  return records;
}

std::vector<LogRecord> recentLog() { return parseLog(ymcore_ctl_recent_log()); }

std::vector<LogRecord> recordsWithMessage(const std::string& message) {
  std::vector<LogRecord> found;
  for (const LogRecord& r : recentLog()) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}

size_t countMessage(const std::string& message) { return recordsWithMessage(message).size(); }

}  // namespace ymtest
