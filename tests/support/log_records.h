// The log records the ymcore stand-in kept in memory, read back as records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "log_record.h"

namespace ymtest {

// Every record the calling thread can see, oldest first.
std::vector<LogRecord> recentLog();

// How many records carry exactly this message.
size_t countMessage(const std::string& message);

}  // namespace ymtest
