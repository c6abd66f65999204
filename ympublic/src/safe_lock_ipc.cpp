#include "ymcore/utils/safe_lock_ipc.h"

#include <cstdint>
#include <system_error>

#include "ymcore/ymlog.h"

namespace Ym {

// The lock of a name alone belongs to the account that runs the product;
// the lock of a file is shared with every account that uses the file, but
// no account may do more with it than wait and release.
IPCriticalSection::IPCriticalSection(const ym::wstring& name) : IPCriticalSection(name, ym::wstring()) {}

IPCriticalSection::IPCriticalSection(const ym::wstring& name, const ym::wstring& guardedFile)
    : name_(name), guardedFile_(guardedFile) {
  ym::os::Env& env = ym::os::env();
  owned_ = open();
  if (!owned_) {
    const uint32_t error = env.lastError();  // before logging can change it
    YM_LOG_AS(ym::log::kError, "Ym::IPCriticalSection::IPCriticalSection", "CreateMutex name[", name_, "] mutex[",
              0, "], error[", error, "]");
    return;
  }
  mutex_.store(owned_.get(), std::memory_order_release);
}

IPCriticalSection::~IPCriticalSection() = default;

std::unique_ptr<ym::os::NamedMutex> IPCriticalSection::open() const {
  ym::os::Env& env = ym::os::env();
  if (guardedFile_.empty()) return env.createNamedMutex(name_, ym::os::MutexAccess::ownerOnly);
  return env.openFileLock(name_, guardedFile_, ym::os::MutexAccess::everyoneWaitsAndReleases);
}

// A mutex that could not be made may be makeable now: its file's owner has
// made the object since, or the failure has passed.
ym::os::NamedMutex* IPCriticalSection::mutex() {
  if (ym::os::NamedMutex* m = mutex_.load(std::memory_order_acquire)) return m;
  std::lock_guard<std::mutex> hold(making_);
  if (!owned_) {
    owned_ = open();
    if (!owned_) return nullptr;
    mutex_.store(owned_.get(), std::memory_order_release);
  }
  return owned_.get();
}

// An abandoned mutex is ours once the wait returns.
bool IPCriticalSection::takeMutex() {
  ym::os::NamedMutex* m = mutex();
  if (m) {
    const ym::os::WaitResult taken = m->lock();
    if (taken == ym::os::WaitResult::signalled || taken == ym::os::WaitResult::abandoned) return true;
  }
  const uint32_t error = ym::os::env().lastError();
  YM_LOG_AS(ym::log::kError, "Ym::IPCriticalSection::lockMutex", "lockMutex name[", name_, "] not taken, error[",
            error, "]");
  return false;
}

void IPCriticalSection::lockMutex() {
  if (!takeMutex()) {
    throw std::system_error(std::make_error_code(std::errc::no_lock_available),
                            "the database lock " + ym::os::toUtf8(name_) + " was not taken");
  }
}

void IPCriticalSection::unlockMutex() {
  if (ym::os::NamedMutex* m = mutex_.load(std::memory_order_acquire)) m->unlock();
}

}  // namespace Ym
