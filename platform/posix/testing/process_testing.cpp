/*
 * Runs test bodies in forked children and locates the shared objects that named mutexes and
 * regions leave behind. A child signals over a pipe, which the parent reads before it kills or
 * reaps the child. The account switches work on the calling process and cannot be undone, so they
 * belong inside a child's body.
 */
#include "process_testing.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "../shared_object_names.h"

namespace ym::os::testing {

ChildProcess::ChildProcess(const Body& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const int writeFd = fds[1];
    // Stays 99 when the body throws, so an exception shows up as an exit code instead of unwinding
    // into the parent's code.
    int code = 99;
    try {
      code = body([writeFd] { (void)!::write(writeFd, "r", 1); });
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent's write end must be closed by now, or a child that dies early would never show as
  // end of file in waitUntilReady.
  readyFd_ = fds[0];
  if (pid_ < 0) {
    ::close(readyFd_);
    readyFd_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill();
    wait();
  }
  if (readyFd_ >= 0) ::close(readyFd_);
}

bool ChildProcess::waitUntilReady() {
  if (readyFd_ < 0) return false;
  char c;
  for (;;) {
    const ssize_t n = ::read(readyFd_, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void ChildProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Forgotten even when waitpid failed, so a later kill cannot hit a process that reuses the
  // number.
  pid_ = -1;
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by kill gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool becomeAnotherAccount() {
  constexpr uid_t kNobody = 65534;
  return ::geteuid() == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

bool becomeAccount(unsigned uid) {
  const auto id = static_cast<uid_t>(uid);
  // Groups change first, because dropping the user id gives up the right to change them.
  return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
         ::setresuid(id, id, id) == 0;
}

std::string namedMutexObjectPath(wstring_view name) {
  return "/dev/shm" + posix::mutexObjectName(name);
}

std::string namedMutexObjectPath(wstring_view name, unsigned uid) {
  return "/dev/shm" + posix::mutexObjectName(name, uid);
}

std::string fileLockObjectPath(const std::string& file) { return file + "-lock"; }

std::string sharedRegionObjectPath(wstring_view name) {
  return "/dev/shm" + posix::regionObjectName(name);
}

void removeNamedMutexObject(wstring_view name) {
  ::shm_unlink(posix::mutexObjectName(name).c_str());
}

void removeSharedRegionObject(wstring_view name) {
  ::shm_unlink(posix::regionObjectName(name).c_str());
}

}  // namespace ym::os::testing
