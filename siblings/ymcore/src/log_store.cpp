#include "log_store.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

#include "ym/platform/owner_only_file.h"
#include "ym/platform/text.h"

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

namespace fs = std::filesystem;

struct LogStore {
  std::mutex mutex;
  std::deque<std::string> recent;
  size_t recentBytes = 0;
  std::ofstream file;
  fs::path path;
  uint64_t fileBytes = 0;  // the file's size as this process last knew it
  uint64_t maxFileBytes = kDefaultLogFileBytes;
  uint32_t keptFiles = kDefaultKeptLogFiles;
  int fileLevel = 0;  // records below it stay in memory only
};

fs::path keptName(const fs::path& path, uint32_t n) {
  fs::path kept = path;
  kept += "." + std::to_string(n);
  return kept;
}

// Opens the file for appending, the account's own (0600); false when it
// cannot be opened.
bool openFile(LogStore& s) {
  s.file.clear();
  if (!ym::os::prepareOwnerOnlyFile(ym::os::fromUtf8(s.path.u8string()))) return false;
  s.file.open(s.path, std::ios::out | std::ios::app | std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(s.path, ec);
  s.fileBytes = ec ? 0 : static_cast<uint64_t>(size);
  return s.file.is_open();
}

// Before `incoming` more bytes: when they would take the file past its
// bound, it becomes "NAME.1" (the older ones move up, the oldest goes) and
// a new file starts. Another process writing the same log may have done
// that already; this one then only reopens the name.
void rotateIfFull(LogStore& s, size_t incoming) {
  if (s.maxFileBytes == 0 || s.fileBytes == 0 || s.fileBytes + incoming <= s.maxFileBytes) return;
  s.file.close();
  std::error_code ec;
  const uintmax_t onDisk = fs::file_size(s.path, ec);
  if (ec || onDisk + incoming > s.maxFileBytes) {
    bool moved = s.keptFiles > 0;
    if (moved) {
      fs::remove(keptName(s.path, s.keptFiles), ec);
      for (uint32_t n = s.keptFiles; n > 1; --n) fs::rename(keptName(s.path, n - 1), keptName(s.path, n), ec);
      ec.clear();
      fs::rename(s.path, keptName(s.path, 1), ec);
      moved = !ec;
    }
    // Nothing kept, or the name is held open where that forbids a rename:
    // the file starts over rather than grow without end.
    if (!moved) fs::resize_file(s.path, 0, ec);
  }
  openFile(s);
}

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

namespace {

struct Observer {
  std::mutex mutex;  // held while the observer runs, so that a reset waits for it
  LogObserver call = nullptr;
  void* context = nullptr;
};

Observer& observer() {
  static Observer* o = new Observer;  // outlives every thread that logs
  return *o;
}

void tellObserver(int level, const char* function, const char* message, size_t length) {
  Observer& o = observer();
  std::lock_guard<std::mutex> lock(o.mutex);
  if (!o.call) return;
  const std::string text = message ? std::string(message, length) : std::string();
  o.call(level, function ? function : "", text.c_str(), o.context);
}

}  // namespace

void setLogObserver(LogObserver call, void* context) {
  Observer& o = observer();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.call = call;
  o.context = context;
}

void writeLogRecord(int level, const char* file, int line, const char* function, const char* message, size_t length) {
  keepLogRecord(level, file, line, function, message, length);
  tellObserver(level, function, message, length);
}

void keepLogRecord(int level, const char* file, int line, const char* function, const char* message, size_t length) {
  std::string record = formatLogRecord(level, file, line, function, message, length);
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  const bool toFile = s.file.is_open() && level >= s.fileLevel;
  if (toFile) rotateIfFull(s, record.size());
  if (toFile && s.file.is_open()) {
    s.file.write(record.data(), static_cast<std::streamsize>(record.size()));
    s.file.flush();  // readers look at the file while the process still runs
    s.fileBytes += record.size();
  }
  s.recentBytes += record.size();
  s.recent.push_back(std::move(record));
  while (s.recent.size() > kMaxRecentRecords || (s.recentBytes > kMaxRecentBytes && s.recent.size() > 1)) {
    s.recentBytes -= s.recent.front().size();
    s.recent.pop_front();
  }
}

bool setLogFile(const char* utf8Path) {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file.is_open()) s.file.close();
  s.file.clear();
  s.path.clear();
  s.fileBytes = 0;
  if (!utf8Path || !*utf8Path) return true;
  s.path = fs::u8path(utf8Path);
  return openFile(s);
}

void setLogFileLevel(int level) {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fileLevel = level;
}

void setLogRotation(uint64_t maxFileBytes, uint32_t keptFiles) {
  LogStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.maxFileBytes = maxFileBytes;
  s.keptFiles = keptFiles < kMostKeptLogFiles ? keptFiles : kMostKeptLogFiles;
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
