/*
 * Maps each user id to one shared UserLog and keeps a separate set of refused ids, all guarded by
 * the one mutex. logOf() opens a log on first use under the current folder and then returns the
 * cached one. setFolder() empties that cache, so later lookups open under the new folder. The
 * refused set is only recorded and reported here: logOf() doesn't consult it, so callers have to
 * ask refused() themselves.
 */
#include "log_directory.h"

#include "ym/platform/env.h"
#include "ym/platform/text.h"

namespace ym::siblings {

LogDirectory& LogDirectory::instance() {
  static LogDirectory* directory = new LogDirectory();
  return *directory;
}

bool LogDirectory::setFolder(const char* folder) {
  const std::string wanted = folder ? folder : "";
  if (!wanted.empty()) {
    auto& env = ym::os::env();
    const ym::wstring wide = ym::os::fromUtf8(wanted);
    // Checked before the lock is taken and before any state changes, so a failed call leaves the
    // old folder and its open logs in place.
    if (!env.createDirectories(wide) && !env.pathExists(wide)) return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = wanted;
  logs_.clear();  // open sessions keep their own reference
  return true;
}

std::shared_ptr<UserLog> LogDirectory::logOf(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto known = logs_.find(userId);
  if (known != logs_.end()) return known->second;
  std::string path;
  if (!folder_.empty()) {
    path = folder_;
    const std::string separator = ym::os::toUtf8(ym::wstring(1, ym::os::kPathSeparator));
    // folder_ is non-empty here, so the subtraction can't wrap for a one-byte separator; "logs"
    // gains one and "logs/" stays as it is where the separator is "/".
    if (path.compare(path.size() - separator.size(), separator.size(), separator) != 0) path += separator;
    path += userLogFileName(userId);
  }
  std::shared_ptr<UserLog> log = UserLog::open(path);
  // A failed open isn't cached, so the next call for this user tries again.
  if (log) logs_[userId] = log;
  return log;
}

void LogDirectory::refuse(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.insert(userId);
}

void LogDirectory::clearRefusals() {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.clear();
}

bool LogDirectory::refused(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_.count(userId) != 0;
}

}  // namespace ym::siblings
