// The cross-process database lock: a machine-wide named mutex.
//
// Every database operation takes it for its own duration. A thread that
// holds it may take it again (each take needs its own release); an owner
// that died while holding it leaves it abandoned, which counts as taken.
//
// The lock of a file (the two-argument form) is shared by every account
// and session that uses the file: on Windows the named mutex, which every
// account may wait on and release and nothing more; on POSIX an object in
// the file's folder that only the folder's owner makes (see
// ym::os::Env::openFileLock).
//
// When the mutex cannot be made the failure is logged at construction, and
// every take tries again: nothing is ever run as if the lock were held. A
// take that finds no mutex throws (lockMutex) or says so (takeMutex).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "ym/platform/env.h"
#include "ym/platform/text.h"

namespace Ym {

class IPCriticalSection {
 public:
  // The named mutex `name` alone (on POSIX the calling account's own).
  explicit IPCriticalSection(const ym::wstring& name);
  // The lock `name` of the file `guardedFile`.
  IPCriticalSection(const ym::wstring& name, const ym::wstring& guardedFile);
  ~IPCriticalSection();
  IPCriticalSection(const IPCriticalSection&) = delete;
  IPCriticalSection& operator=(const IPCriticalSection&) = delete;

  // Waits without time-out. Throws std::system_error (no_lock_available)
  // when there is no mutex to take.
  void lockMutex();
  // Waits without time-out; false, with the reason logged, when there is
  // no mutex to take.
  bool takeMutex();
  // Releases one take.
  void unlockMutex();

  // Whether a mutex exists by now (the last attempt made one).
  bool hasMutex() const { return mutex_.load(std::memory_order_acquire) != nullptr; }
  const ym::wstring& name() const { return name_; }
  // Empty for a lock known by name alone.
  const ym::wstring& guardedFile() const { return guardedFile_; }

 private:
  std::unique_ptr<ym::os::NamedMutex> open() const;
  ym::os::NamedMutex* mutex();

  ym::wstring name_;
  ym::wstring guardedFile_;
  std::mutex making_;                          // around a new attempt
  std::unique_ptr<ym::os::NamedMutex> owned_;  // set once, under making_
  std::atomic<ym::os::NamedMutex*> mutex_{nullptr};
};

// Holds the lock for a scope, releasing it also when an exception leaves.
// The plain form throws when the lock cannot be taken; the nothrow form
// says so through held(), and the scope must then not touch what the lock
// guards.
class IPLockGuard {
 public:
  explicit IPLockGuard(IPCriticalSection& lock) : lock_(lock), held_(true) { lock_.lockMutex(); }
  IPLockGuard(IPCriticalSection& lock, const std::nothrow_t&) : lock_(lock), held_(lock.takeMutex()) {}
  ~IPLockGuard() {
    if (held_) lock_.unlockMutex();
  }
  IPLockGuard(const IPLockGuard&) = delete;
  IPLockGuard& operator=(const IPLockGuard&) = delete;

  bool held() const { return held_; }

 private:
  IPCriticalSection& lock_;
  bool held_;
};

}  // namespace Ym
