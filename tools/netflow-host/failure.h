// The two ways a command fails: a wrong command line (exit code 2) and a run
// that could not be carried out (exit code 1). Messages name the file, step
// or field at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace netflowhost {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace netflowhost
