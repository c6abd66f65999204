// Real peers started by the export tests: Debian's collectors and
// Prometheus, each in a process of its own with its output in a file, on
// loopback ports picked free at the start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ymtest {

class PeerProcess {
 public:
  // Starts `words` (the program found in PATH or /usr/sbin) with standard
  // output and error in `log`. Check running() after.
  PeerProcess(const std::vector<std::string>& words, const std::filesystem::path& log);
  // Stops it (SIGTERM, then SIGKILL after five seconds).
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool running() const;
  // SIGTERM and the wait for its end (SIGKILL after `within`); its exit code.
  int stop(std::chrono::milliseconds within = std::chrono::seconds(5));
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// A loopback port that is free now, for UDP or TCP (`stream`).
uint16_t freeLoopbackPort(bool stream);

// Whether a program of this name can be found (PATH, /usr/sbin, /sbin).
bool programAvailable(const std::string& name);

// What `words` prints on standard output (standard error in `errors`); its
// exit code in `code`. Ends it after `within`.
std::string outputOf(const std::vector<std::string>& words, int& code, std::string& errors,
                     std::chrono::milliseconds within = std::chrono::seconds(30));

// Waits until `ready` is true, polling every 50 ms; false after `within`.
template <class Ready>
bool waitFor(Ready&& ready, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    struct timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return ready();
}

}  // namespace ymtest
