// What a long-running producer needs of its own process on Linux: a clean
// stop on SIGINT and SIGTERM, whether it writes to a terminal, whose
// account it runs as, and handing files written as root to their owner.
#pragma once

#include <chrono>
#include <filesystem>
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

// When running as root: everything under `folder` goes to the folder's
// owner, if that is not root.
void handToFolderOwner(const std::filesystem::path& folder);

}  // namespace capture
