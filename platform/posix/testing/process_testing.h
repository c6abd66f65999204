// Test support for the POSIX backend: child processes that run a piece of
// this test program, and the shared-memory objects behind named objects.
// Not part of the backend; only tests link it.
#pragma once

#include <functional>
#include <string>

#include "ym/platform/text.h"

namespace ym::os::testing {

// A forked copy of this process that runs `body` and exits with its result.
// `ready` tells the parent that the child reached a point of interest.
class ChildProcess {
 public:
  using Body = std::function<int(const std::function<void()>& ready)>;
  explicit ChildProcess(const Body& body);
  ~ChildProcess();  // kills and reaps a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Blocks until the child called `ready`; false when it ended first.
  bool waitUntilReady();
  void kill();
  // The exit code, or 128 + the signal that ended it; -1 when not started.
  int wait();

 private:
  int pid_ = -1;
  int readyFd_ = -1;
};

// Makes the calling process (a child, as a rule) run as the unprivileged
// "nobody" account; false when it cannot (it does not run as root).
bool becomeAnotherAccount();
// Makes the calling process run as the account `uid` (group `uid` too, no
// other groups), which needs no entry in the account database; false when
// it cannot (it does not run as root).
bool becomeAccount(unsigned uid);

// The file that holds the shared-memory object of a named mutex or region
// (of the account the process runs as, for a mutex).
std::string namedMutexObjectPath(wstring_view name);
// The same for the account `uid`.
std::string namedMutexObjectPath(wstring_view name, unsigned uid);
// The file that holds the lock of the file `file` (Env::openFileLock).
std::string fileLockObjectPath(const std::string& file);
std::string sharedRegionObjectPath(wstring_view name);

// Removes the object so that test runs leave nothing behind.
void removeNamedMutexObject(wstring_view name);
void removeSharedRegionObject(wstring_view name);

}  // namespace ym::os::testing
