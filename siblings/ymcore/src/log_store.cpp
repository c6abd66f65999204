/*
 * Formats each record as one escaped line before taking the lock, then appends it to the optional
 * file and to an in-memory queue that drops its oldest lines. One mutex covers both, so their
 * lines keep the same order. The queue and its byte count must change together, because eviction
 * relies on the count.
 */
#include "log_store.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace ymcore {
namespace {

// Enough for a test to find what one scenario wrote; a few huge records
// (a logged 10 MiB increment list) must not hold memory for ever.
constexpr size_t kMaxRecentRecords = 4096;
constexpr size_t kMaxRecentBytes = 64u * 1024 * 1024;

// Doubling the backslash keeps a typed backslash followed by n distinct from a real line feed,
// which is written as a single backslash and n.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      // Doubled so that a Windows path ("C:\\temp") reads back as itself.
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string_view baseName(const char* path) {
  if (!path) return {};
  std::string_view text(path);
  // Both separators count, so "src/a\b.cpp" gives "b.cpp"; a path without any is returned whole.
  const size_t cut = text.find_last_of("/\\");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

struct LogStore {
  std::mutex mutex;
  std::deque<std::string> recent;
  size_t recentBytes = 0;
  std::ofstream file;
};

LogStore& store() {
  static LogStore* instance = new LogStore();  // never destroyed: tasks may log while the process ends
  return *instance;
}

}  // namespace

std::string formatLogRecord(int level, const char* file, int line, const char* function, const char* message,
                            size_t length) {
  std::string out = std::to_string(level);
  out.push_back('\t');
  appendEscaped(out, baseName(file));
  out.push_back(':');
  out += std::to_string(line);
  out.push_back('\t');
  appendEscaped(out, function ? std::string_view(function) : std::string_view());
  out.push_back('\t');
  // The message is taken by length, so it may contain NUL bytes and needs no terminator, unlike
  // the file and function texts.
  appendEscaped(out, message ? std::string_view(message, length) : std::string_view());
  out.push_back('\n');
  return out;
}

void writeLogRecord(int level, const char* file, int line, const char* function, const char* message, size_t length) {
  std::string record = formatLogRecord(level, file, line, function, message, length);
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file.is_open()) {
    s.file.write(record.data(), static_cast<std::streamsize>(record.size()));
    s.file.flush();  // readers look at the file while the process still runs
  }
  // The size must be read before the move below, which leaves the record's content unspecified.
  s.recentBytes += record.size();
  s.recent.push_back(std::move(record));
  // Either limit evicts from the front, but the byte limit spares the last record: a 70 MiB line
  // pushes out everything older and is itself kept.
  while (s.recent.size() > kMaxRecentRecords || (s.recentBytes > kMaxRecentBytes && s.recent.size() > 1)) {
    s.recentBytes -= s.recent.front().size();
    s.recent.pop_front();
  }
}

bool setLogFile(const char* utf8Path) {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file.is_open()) s.file.close();
  // Drops error flags left by an earlier failed write or open.
  s.file.clear();
  if (!utf8Path || !*utf8Path) return true;
  // Append mode keeps what the file already holds, and binary mode keeps each line feed a single
  // byte on Windows.
  s.file.open(std::filesystem::u8path(utf8Path), std::ios::out | std::ios::app | std::ios::binary);
  return s.file.is_open();
}

std::string recentLogText() {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string text;
  text.reserve(s.recentBytes);
  for (const std::string& record : s.recent) text += record;
  return text;
}

void clearRecentLog() {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recent.clear();
  // A count left standing would make later records be evicted too early.
  s.recentBytes = 0;
}

}  // namespace ymcore
