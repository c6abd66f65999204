// Named mutexes: a robust, recursive, process-shared pthread mutex in a
// shared-memory object (see shared_object.h for how the object lives and
// dies with its holders).
//
// Where the object lies decides who can reach it:
// - A mutex known by name alone lies in a shared-memory object whose name
//   carries the account's id as well as a digest of the mutex's name: each
//   account has mutexes of its own under every name. An object of that name
//   that another account made (to squat it) is refused before anything
//   waits on it.
// - The lock of a file (openFileLock) lies beside the file, in a file of
//   its folder that only the folder's owner creates. It stays there when
//   its last holder lets go, so a privileged process (which never creates
//   one in somebody else's folder) finds the owner's and shares it.
//
// The mutex uses priority inheritance for what that brings besides
// priorities: a release hands the mutex to the first waiter in the kernel,
// as a Windows mutex does, instead of leaving it free for whoever comes
// first. A plain futex mutex lets a thread that locks in a loop take it
// back at once, and a writer waiting beside a few dozen readers then waits
// for seconds.
//
// Block layout: one state word, then the mutex. The state word tells
// openers whether the mutex is ready (kReady), still unformatted (0), or
// being formatted by the process whose id it holds. Whoever maps a block
// that is unformatted, or whose formatter has died, formats it, so two
// processes racing to create one name always end up sharing one mutex.
//
// A process maps each block once and keeps it mapped for its lifetime: a
// thread may close its handle while it still owns the mutex, and the
// kernel's robust-list walk at thread exit must still reach the mutex to
// mark it abandoned.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "errors.h"
#include "posix_env.h"
#include "shared_object.h"
#include "shared_object_names.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorNotOwner = 288;  // ERROR_NOT_OWNER
constexpr uint32_t kErrorTimeout = 1460;  // ERROR_TIMEOUT
constexpr uint32_t kReady = 0xFFFFFFFFu;  // above every process id
// How long an opener waits for a live formatter; formatting takes
// microseconds, so only a stopped or dying process comes near it.
constexpr auto kFormatWait = std::chrono::seconds(5);

struct MutexBlock {
  uint32_t state;       // 0, the formatter's process id, or kReady
  uint32_t reserved;
  pthread_mutex_t mutex;
};

bool processGone(uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool format(MutexBlock* block) {
  pthread_mutexattr_t attr;
  if (::pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
  if (ok) {
    // A kernel without priority-inheritance futexes refuses the first form;
    // a mutex without the hand-over still beats no mutex at all.
    ok = (::pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0 &&
          ::pthread_mutex_init(&block->mutex, &attr) == 0) ||
         (::pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE) == 0 &&
          ::pthread_mutex_init(&block->mutex, &attr) == 0);
  }
  ::pthread_mutexattr_destroy(&attr);
  return ok;
}

bool ensureFormatted(MutexBlock* block) {
  const uint32_t self = static_cast<uint32_t>(::getpid());
  const auto deadline = std::chrono::steady_clock::now() + kFormatWait;
  for (;;) {
    uint32_t state = __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
    if (state == kReady) return true;
    // Another module of this very process may be formatting it: wait then.
    const bool claimable = state == 0 || (state != self && processGone(state));
    if (claimable && __atomic_compare_exchange_n(&block->state, &state, self, false, __ATOMIC_ACQ_REL,
                                                 __ATOMIC_ACQUIRE)) {
      if (!format(block)) {
        __atomic_store_n(&block->state, 0u, __ATOMIC_RELEASE);
        return false;
      }
      __atomic_store_n(&block->state, kReady, __ATOMIC_RELEASE);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// Every access gives the same object here: mode 0600 (see MutexAccess),
// and only the account's own.
SharedObjectRequest requestFor(bool create) {
  SharedObjectRequest request;
  request.create = create;
  request.size = sizeof(MutexBlock);
  request.ownersOnly = true;
  return request;
}

constexpr int kOpenRounds = 8;  // a file removed or replaced between our look and our open

// Whether this process may use the existing lock file `st` of a folder
// owned by `folderOwner`: a plain file with one name, made by the folder's
// owner, who is either this account or, for a privileged process, the one
// it uses the lock of; and then one nobody else may write.
bool usableLockFile(const struct stat& st, uid_t folderOwner) {
  const uid_t self = ::geteuid();
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != folderOwner) return false;
  if (st.st_uid == self) return true;
  return self == 0 && (st.st_mode & 022) == 0;
}

// The open of an existing or a new lock file within the held folder;
// -1 with the last error set, or kRetry to look again.
constexpr int kRetry = -2;
int openLockFile(int folderFd, const std::string& leaf, uid_t folderOwner) {
  struct stat seen;
  if (::fstatat(folderFd, leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      failWithErrno(errno);
      return -1;
    }
    // Only the folder's owner makes it; anybody else waits for the owner
    // (a privileged reader included: it must never leave one of its own).
    if (::geteuid() != folderOwner) {
      failWithCode(kErrorFileNotFound);
      return -1;
    }
    const int fd = ::openat(folderFd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kSharedObjectMode);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return kRetry;
    failWithErrno(errno);
    return -1;
  }
  if (!usableLockFile(seen, folderOwner)) {
    failWithCode(kErrorAccessDenied);
    return -1;
  }
  const int fd = ::openat(folderFd, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return kRetry;
    failWithErrno(errno == ELOOP ? EACCES : errno);
    return -1;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    ::close(fd);
    return kRetry;
  }
  if (!usableLockFile(opened, folderOwner)) {
    ::close(fd);
    failWithCode(kErrorAccessDenied);
    return -1;
  }
  return fd;
}

class MappedBlocks {
 public:
  MutexBlock* find(wstring_view name, bool create) {
    const std::string objectName = mutexObjectName(name);
    std::lock_guard<std::mutex> hold(lock_);
    auto it = objects_.find(objectName);
    if (it != objects_.end()) return static_cast<MutexBlock*>(it->second.object.data);
    SharedObject object;
    if (!openSharedObject(objectName, requestFor(create), nullptr, object)) return nullptr;
    return keep(objectName, objectName, object);
  }

  // The block in the lock file beside `file`.
  MutexBlock* findBeside(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const std::string leaf = (slash == std::string::npos ? file : file.substr(slash + 1)) + "-lock";
    if (leaf == "-lock") {
      failWithCode(kErrorAccessDenied);
      return nullptr;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
      failWithErrno(errno);
      return nullptr;
    }
    MutexBlock* block = findInFolder(folderFd, leaf);
    ::close(folderFd);
    return block;
  }

  // At exit: names that only this process holds, of mutexes nobody holds,
  // go (the mappings stay for threads still running). Lock files stay.
  void removeUnheldNames() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [key, kept] : objects_) {
      auto* block = static_cast<MutexBlock*>(kept.object.data);
      removeNameIfLastHolder(kept.shmName, kept.object, [block] {
        if (::pthread_mutex_trylock(&block->mutex) != 0) return false;
        ::pthread_mutex_unlock(&block->mutex);
        return true;
      });
    }
  }

 private:
  struct Kept {
    SharedObject object;
    std::string shmName;  // empty for a lock file, which stays
  };

  MutexBlock* findInFolder(int folderFd, const std::string& leaf) {
    struct stat folder;
    if (::fstat(folderFd, &folder) != 0) {
      failWithErrno(errno);
      return nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (int round = 0; round < kOpenRounds; ++round) {
      const int fd = openLockFile(folderFd, leaf, folder.st_uid);
      if (fd == kRetry) continue;
      if (fd < 0) return nullptr;
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        failWithErrno(errno);
        ::close(fd);
        return nullptr;
      }
      // One mapping per file in this process, whatever path led to it.
      const std::string key = "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      auto it = objects_.find(key);
      if (it != objects_.end()) {
        ::close(fd);  // its own lock only: the kept descriptor keeps ours
        return static_cast<MutexBlock*>(it->second.object.data);
      }
      SharedObject object;
      switch (attachFileObject(fd, sizeof(MutexBlock), nullptr, object)) {
        case FileAttach::attached: return keep(key, std::string(), object);
        case FileAttach::removed: continue;
        case FileAttach::failed: return nullptr;
      }
    }
    failWithErrno(EAGAIN);
    return nullptr;
  }

  // Called with lock_ held.
  MutexBlock* keep(const std::string& key, const std::string& shmName, SharedObject& object) {
    auto* block = static_cast<MutexBlock*>(object.data);
    if (!ensureFormatted(block)) {
      closeSharedObject(shmName, object);
      failWithCode(kErrorTimeout);
      return nullptr;
    }
    // Kept open and mapped for good (see the top of this file).
    objects_.emplace(key, Kept{object, shmName});
    return block;
  }

  std::mutex lock_;
  std::unordered_map<std::string, Kept> objects_;
};

MappedBlocks& mappedBlocks() {
  static MappedBlocks* blocks = new MappedBlocks;  // outlives every thread
  return *blocks;
}

struct RemoveNamesAtExit {
  ~RemoveNamesAtExit() { mappedBlocks().removeUnheldNames(); }
} removeNamesAtExit;

// How many levels of each mutex the calling thread holds. unlock() answers
// a thread that holds none itself rather than asking the mutex to refuse,
// which race detectors would report as a misuse.
thread_local std::unordered_map<const MutexBlock*, uint32_t> heldLevels;

class PosixNamedMutex final : public NamedMutex {
 public:
  PosixNamedMutex(MutexBlock* block, bool mayRelease) : block_(block), mayRelease_(mayRelease) {}

  WaitResult lock() override {
    const int r = ::pthread_mutex_lock(&block_->mutex);
    if (r == 0) {
      ++heldLevels[block_];
      return WaitResult::signalled;
    }
    if (r == EOWNERDEAD) {
      // The owner died holding it: the lock is ours, its state is whatever
      // the dead owner left, exactly as with an abandoned Windows mutex.
      ::pthread_mutex_consistent(&block_->mutex);
      ++heldLevels[block_];
      return WaitResult::abandoned;
    }
    failWithErrno(r);
    return WaitResult::failed;
  }

  bool unlock() override {
    // A handle for waiting only, as a Windows handle without
    // MUTEX_MODIFY_STATE: the release must come through another.
    if (!mayRelease_) {
      failWithCode(kErrorAccessDenied);
      return false;
    }
    auto held = heldLevels.find(block_);
    if (held == heldLevels.end()) {
      failWithCode(kErrorNotOwner);
      return false;
    }
    const int r = ::pthread_mutex_unlock(&block_->mutex);
    if (r != 0) {
      failWithCode(r == EPERM ? kErrorNotOwner : windowsErrorFromErrno(r));
      return false;
    }
    if (--held->second == 0) heldLevels.erase(held);
    return true;
  }

 private:
  MutexBlock* block_;  // owned by mappedBlocks()
  bool mayRelease_;
};

}  // namespace

std::unique_ptr<NamedMutex> PosixEnv::openNamedMutex(wstring_view name, MutexRights rights) {
  MutexBlock* block = mappedBlocks().find(name, false);
  if (!block) return nullptr;
  return std::make_unique<PosixNamedMutex>(block, rights == MutexRights::waitAndRelease);
}

std::unique_ptr<NamedMutex> PosixEnv::createNamedMutex(wstring_view name, MutexAccess /*access*/) {
  MutexBlock* block = mappedBlocks().find(name, true);
  if (!block) return nullptr;
  return std::make_unique<PosixNamedMutex>(block, true);
}

std::unique_ptr<NamedMutex> PosixEnv::openFileLock(wstring_view /*name*/, wstring_view file,
                                                   MutexAccess /*access*/) {
  std::string path;
  if (!nativePath(file, path)) return nullptr;
  MutexBlock* block = mappedBlocks().findBeside(path);
  if (!block) return nullptr;
  return std::make_unique<PosixNamedMutex>(block, true);
}

}  // namespace ym::os::posix
