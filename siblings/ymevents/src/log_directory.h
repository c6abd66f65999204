// Where the users' logs live and which users are refused: one process-wide
// directory of open UserLogs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "user_log.h"

namespace ym::siblings {

class LogDirectory {
 public:
  static LogDirectory& instance();

  // Null or empty: memory. False when the folder cannot be created.
  bool setFolder(const char* folder);
  // The user's log, opened on first use; null when it cannot be opened.
  std::shared_ptr<UserLog> logOf(const std::string& userId);
  void refuse(const std::string& userId);
  void clearRefusals();
  bool refused(const std::string& userId);

 private:
  LogDirectory() = default;
  ~LogDirectory() = default;

  std::mutex mutex_;
  std::string folder_;  // UTF-8; empty: memory
  std::map<std::string, std::shared_ptr<UserLog>> logs_;
  std::set<std::string> refused_;
};

}  // namespace ym::siblings
