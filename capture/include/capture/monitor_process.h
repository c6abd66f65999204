// What a long-running producer needs of its own process on Linux: a clean
// stop on SIGINT and SIGTERM, whether it writes to a terminal, and whose
// account it runs as.
#pragma once

#include <chrono>
#include <string>

namespace capture {

// Blocks SIGINT and SIGTERM in the calling thread; threads started after
// inherit that, so only wait() takes them. Make it before any thread.
class StopSignals {
 public:
  StopSignals();
  // True when a stop signal arrived within `timeout`.
  bool wait(std::chrono::milliseconds timeout);
};

bool standardOutputIsTerminal();

// The name of the account the process runs as (its uid when unnamed).
std::string accountName();

}  // namespace capture
