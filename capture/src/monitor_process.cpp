/*
 * Blocks SIGINT and SIGTERM so that they stay pending until a timed wait collects them, and
 * answers two small questions about the terminal and the user. Threads inherit the mask, so
 * StopSignals must be constructed before any are started.
 */
#include "capture/monitor_process.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace capture {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignals::wait(std::chrono::milliseconds timeout) {
  const sigset_t set = stopSet();
  // A fixed deadline keeps waits interrupted by other signals from adding up beyond the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // 1500 ms left becomes 1 s and 500000000 ns.
    timespec wait{static_cast<time_t>(left.count() / 1000), static_cast<long>(left.count() % 1000) * 1000000};
    if (sigtimedwait(&set, nullptr, &wait) > 0) return true;
    if (errno != EINTR) return false;  // EAGAIN: the time is up
  }
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string accountName() {
  const passwd* account = getpwuid(getuid());
  return account && account->pw_name ? account->pw_name : std::to_string(getuid());
}

}  // namespace capture
