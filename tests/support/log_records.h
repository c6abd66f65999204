// The log records the ymcore stand-in kept in memory (or wrote to its log
// file), read back as records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "log_record.h"

namespace ymtest {

// The records of a log in the base library's format (one a line: level,
// file:line, function and the escaped message, by tabs), oldest first.
std::vector<LogRecord> parseLog(const std::string& text);

// Every record the calling thread can see, oldest first.
std::vector<LogRecord> recentLog();

// The records whose message is exactly `message`.
std::vector<LogRecord> recordsWithMessage(const std::string& message);

// How many records carry exactly this message.
size_t countMessage(const std::string& message);

}  // namespace ymtest
