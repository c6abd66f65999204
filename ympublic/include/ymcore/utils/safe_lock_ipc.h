// The cross-process database lock: a machine-wide named mutex.
//
// Every database operation takes it for its own duration. A thread that
// holds it may take it again (each take needs its own release); an owner
// that died while holding it leaves it abandoned, which counts as taken.
// When the mutex cannot be created the object stays usable and locking does
// nothing (the failure is logged once, at construction).
#pragma once

#include <memory>

#include "ym/platform/env.h"
#include "ym/platform/text.h"

namespace Ym {

class IPCriticalSection {
 public:
  explicit IPCriticalSection(const ym::wstring& name);
  ~IPCriticalSection();
  IPCriticalSection(const IPCriticalSection&) = delete;
  IPCriticalSection& operator=(const IPCriticalSection&) = delete;

  // Waits without time-out when there is a mutex.
  void lockMutex();
  // Releases one take when there is a mutex.
  void unlockMutex();

  bool hasMutex() const { return mutex_ != nullptr; }  // for testing
  const ym::wstring& name() const { return name_; }

 private:
  std::unique_ptr<ym::os::NamedMutex> mutex_;  // null when creation failed
  ym::wstring name_;
};

// Holds the lock for a scope, releasing it also when an exception leaves.
class IPLockGuard {
 public:
  explicit IPLockGuard(IPCriticalSection& lock) : lock_(lock) { lock_.lockMutex(); }
  ~IPLockGuard() { lock_.unlockMutex(); }
  IPLockGuard(const IPLockGuard&) = delete;
  IPLockGuard& operator=(const IPLockGuard&) = delete;

 private:
  IPCriticalSection& lock_;
};

}  // namespace Ym
