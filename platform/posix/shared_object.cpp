#include "shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"

namespace ym::os::posix {
namespace {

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
  failWithErrno(error);
  return false;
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
    LockOutcome exclusive = setLock(fd, F_WRLCK, false);
    if (exclusive == LockOutcome::busy && setLock(fd, F_RDLCK, true) != LockOutcome::taken) {
      return failAndClose(fd, errno);
    }
    if (exclusive == LockOutcome::failed) return failAndClose(fd, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) return failAndClose(fd, errno);
    if (st.st_nlink == 0) {  // the last holder removed it meanwhile
      ::close(fd);
      continue;
    }
    const bool fresh = exclusive == LockOutcome::unsupported ? created : exclusive == LockOutcome::taken;
    if (fresh && !request.create) {
      // What nobody holds has ended; only its name was left behind.
      ::shm_unlink(name.c_str());
      return failAndClose(fd, ENOENT);
    }
    // What this open created (narrowed by the umask) or starts afresh (left
    // behind by holders that died) becomes ours alone. An object still held
    // keeps its mode, except that one of our own that an older build made
    // wider is narrowed.
    if (fresh && (st.st_mode & 07777) != kSharedObjectMode && ::fchmod(fd, kSharedObjectMode) != 0) {
      const int error = errno;
      if (created) ::shm_unlink(name.c_str());
      return failAndClose(fd, error);
    }
    if (!fresh && st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~kSharedObjectMode) != 0) {
      ::fchmod(fd, kSharedObjectMode);
    }
    // Zero a fresh object; otherwise only grow it (someone may map more).
    if (fresh && ::ftruncate(fd, 0) != 0) return failAndClose(fd, errno);
    if ((fresh || static_cast<uint64_t>(st.st_size) < request.size) &&
        ::ftruncate(fd, static_cast<off_t>(request.size)) != 0) {
      return failAndClose(fd, errno);
    }
    void* data = ::mmap(nullptr, request.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return failAndClose(fd, errno);
    if (fresh && initialiseFresh && !initialiseFresh(data)) {
      const int error = errno;
      ::munmap(data, request.size);
      return failAndClose(fd, error);
    }
    // Turning exclusive into shared is atomic, so nobody sees it half made.
    if (exclusive == LockOutcome::taken && setLock(fd, F_RDLCK, true) != LockOutcome::taken) {
      const int error = errno;
      ::munmap(data, request.size);
      return failAndClose(fd, error);
    }
    out = SharedObject{data, request.size, fd, fresh};
    return true;
  }
  failWithErrno(EAGAIN);
  return false;
}

void closeSharedObject(const std::string& name, SharedObject& object) {
  if (object.data) ::munmap(object.data, object.size);
  // A handle let go at exit no longer speaks for the name, which may belong
  // to a new object by now.
  if (object.fd >= 0) {
    if (setLock(object.fd, F_WRLCK, false) == LockOutcome::taken) ::shm_unlink(name.c_str());
    ::close(object.fd);
  }
  object = SharedObject{};
}

void releaseAtExit(const std::string& name, SharedObject& object) {
  if (object.fd < 0) return;
  if (setLock(object.fd, F_WRLCK, false) == LockOutcome::taken) ::shm_unlink(name.c_str());
  // Closing drops this handle's lock, so another handle of this process to
  // the same object can find itself the last one in turn.
  ::close(object.fd);
  object.fd = -1;
}

void removeNameIfLastHolder(const std::string& name, const SharedObject& object,
                            const std::function<bool()>& mayRemove) {
  if (object.fd < 0 || setLock(object.fd, F_WRLCK, false) != LockOutcome::taken) return;
  if (mayRemove()) ::shm_unlink(name.c_str());
  setLock(object.fd, F_RDLCK, true);
}

}  // namespace ym::os::posix
