#include "shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "errors.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorTimeout = 1460;  // ERROR_TIMEOUT
// How long an opener waits for its shared lock (see shared_object.h).
constexpr auto kSharedLockWait = std::chrono::seconds(5);

enum class LockOutcome { taken, busy, unsupported, failed };

// Locks the object's first byte; the same byte for every holder.
LockOutcome setLock(int fd, short type, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  int r;
  do {
    r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return LockOutcome::taken;
  if (errno == EAGAIN || errno == EACCES) return LockOutcome::busy;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return LockOutcome::unsupported;
  return LockOutcome::failed;
}

// The shared lock of a new holder, waited for a bounded time; errno is set
// when it fails (ETIMEDOUT when somebody kept the exclusive one).
bool takeSharedLock(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kSharedLockWait;
  for (;;) {
    const LockOutcome outcome = setLock(fd, F_RDLCK, false);
    if (outcome == LockOutcome::taken) return true;
    if (outcome != LockOutcome::busy) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// Opens the name, creating it when asked; -1 with errno set on failure.
int openName(const std::string& name, const SharedObjectRequest& request, bool& created) {
  created = false;
  if (request.create) {
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kSharedObjectMode);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
}

bool failAndClose(int fd, int error) {
  ::close(fd);
  if (error == ETIMEDOUT) {
    failWithCode(kErrorTimeout);
  } else {
    failWithErrno(error);
  }
  return false;
}

enum class Step { attached, again, failed };

Step closeFailed(int fd, int error) {
  failAndClose(fd, error);
  return Step::failed;
}

// The part of an open that follows getting a descriptor. `name` is the
// shm_open name of an object that ends with its holders, or null for a file
// that stays.
Step attach(int fd, bool created, const std::string* name, const SharedObjectRequest& request,
            const std::function<bool(void* data)>& initialiseFresh, SharedObject& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return closeFailed(fd, errno);
  if (request.ownersOnly && st.st_uid != ::geteuid()) return closeFailed(fd, EACCES);
  LockOutcome exclusive = setLock(fd, F_WRLCK, false);
  if (exclusive == LockOutcome::busy && !takeSharedLock(fd)) return closeFailed(fd, errno);
  if (exclusive == LockOutcome::failed) return closeFailed(fd, errno);
  if (::fstat(fd, &st) != 0) return closeFailed(fd, errno);
  if (st.st_nlink == 0) {  // the last holder removed it meanwhile
    ::close(fd);
    return Step::again;
  }
  const bool fresh = exclusive == LockOutcome::unsupported ? created : exclusive == LockOutcome::taken;
  if (fresh && !request.create) {
    // What nobody holds has ended; only its name was left behind.
    if (name) ::shm_unlink(name->c_str());
    return closeFailed(fd, ENOENT);
  }
  const bool ours = st.st_uid == ::geteuid();
  // What this open created (narrowed by the umask) or starts afresh (left
  // behind by holders that died) becomes ours alone. An object still held
  // keeps its mode, except that one of our own that an older build made
  // wider is narrowed. Another account's file (a privileged process using
  // its owner's) is left as it is.
  if (fresh && ours && (st.st_mode & 07777) != kSharedObjectMode && ::fchmod(fd, kSharedObjectMode) != 0) {
    const int error = errno;
    if (created && name) ::shm_unlink(name->c_str());
    return closeFailed(fd, error);
  }
  if (!fresh && ours && (st.st_mode & 07777 & ~kSharedObjectMode) != 0) ::fchmod(fd, kSharedObjectMode);
  // Zero a fresh object; otherwise only grow it (someone may map more).
  if (fresh && ::ftruncate(fd, 0) != 0) return closeFailed(fd, errno);
  if ((fresh || static_cast<uint64_t>(st.st_size) < request.size) &&
      ::ftruncate(fd, static_cast<off_t>(request.size)) != 0) {
    return closeFailed(fd, errno);
  }
  void* data = ::mmap(nullptr, request.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return closeFailed(fd, errno);
  if (fresh && initialiseFresh && !initialiseFresh(data)) {
    const int error = errno;
    ::munmap(data, request.size);
    return closeFailed(fd, error);
  }
  // Turning exclusive into shared is atomic, so nobody sees it half made.
  if (exclusive == LockOutcome::taken && setLock(fd, F_RDLCK, true) != LockOutcome::taken) {
    const int error = errno;
    ::munmap(data, request.size);
    return closeFailed(fd, error);
  }
  out = SharedObject{data, request.size, fd, fresh};
  return Step::attached;
}

}  // namespace

bool openSharedObject(const std::string& name, const SharedObjectRequest& request,
                      const std::function<bool(void* data)>& initialiseFresh, SharedObject& out) {
  // A few rounds cover a name removed between our open and our lock.
  for (int round = 0; round < 16; ++round) {
    bool created = false;
    const int fd = openName(name, request, created);
    if (fd < 0) {
      if (request.create && errno == ENOENT) continue;
      failWithErrno(errno);
      return false;
    }
    switch (attach(fd, created, &name, request, initialiseFresh, out)) {
      case Step::attached: return true;
      case Step::failed: return false;
      case Step::again: break;
    }
  }
  failWithErrno(EAGAIN);
  return false;
}

FileAttach attachFileObject(int fd, size_t size, const std::function<bool(void* data)>& initialiseFresh,
                            SharedObject& out) {
  SharedObjectRequest request;
  request.size = size;
  switch (attach(fd, false, nullptr, request, initialiseFresh, out)) {
    case Step::attached: return FileAttach::attached;
    case Step::again: return FileAttach::removed;
    case Step::failed: break;
  }
  return FileAttach::failed;
}

void closeSharedObject(const std::string& name, SharedObject& object) {
  if (object.data) ::munmap(object.data, object.size);
  // A handle let go at exit no longer speaks for the name, which may belong
  // to a new object by now.
  if (object.fd >= 0) {
    if (!name.empty() && setLock(object.fd, F_WRLCK, false) == LockOutcome::taken) ::shm_unlink(name.c_str());
    ::close(object.fd);
  }
  object = SharedObject{};
}

void releaseAtExit(const std::string& name, SharedObject& object) {
  if (object.fd < 0) return;
  if (!name.empty() && setLock(object.fd, F_WRLCK, false) == LockOutcome::taken) ::shm_unlink(name.c_str());
  // Closing drops this handle's lock, so another handle of this process to
  // the same object can find itself the last one in turn.
  ::close(object.fd);
  object.fd = -1;
}

void removeNameIfLastHolder(const std::string& name, const SharedObject& object,
                            const std::function<bool()>& mayRemove) {
  if (name.empty() || object.fd < 0 || setLock(object.fd, F_WRLCK, false) != LockOutcome::taken) return;
  if (mayRemove()) ::shm_unlink(name.c_str());
  setLock(object.fd, F_RDLCK, true);
}

}  // namespace ym::os::posix
