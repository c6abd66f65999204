/*
 * Filters recentLog() by exact message text, keeping the log's order.
 */
#include "addin_scene.h"

std::vector<LogRecord> recordsWithMessage(const std::string& message) {
  std::vector<LogRecord> found;
  for (const LogRecord& r : recentLog()) {
    if (r.message == message) found.push_back(r);
  }
  return found;
}
