#include "ymcore/utils/safe_lock_ipc.h"

#include <cstdint>
#include <string>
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

namespace {

// Why the lock of a file could not be had, for the message of a take that
// throws; "" when the error says nothing more than that.
std::string whyNoFileLock(uint32_t error) {
  if (error == ym::os::kErrorFileNotFound) return " (its lock file is not there, and only the folder's owner makes it)";
  if (error == ym::os::kErrorAccessDenied) return " (its lock file is not one this account may use)";
  return "";
}

// Takes `m` (null: there is none); on failure logs and keeps the OS's error.
// An abandoned mutex is ours once the wait returns.
bool take(ym::os::NamedMutex* m, const ym::wstring& name, uint32_t& error) {
  if (m) {
    const ym::os::WaitResult taken = m->lock();
    if (taken == ym::os::WaitResult::signalled || taken == ym::os::WaitResult::abandoned) return true;
  }
  error = ym::os::env().lastError();  // before logging can change it
  YM_LOG_AS(ym::log::kError, "Ym::IPCriticalSection::lockMutex", "lockMutex name[", name, "] not taken, error[",
            error, "]");
  return false;
}

}  // namespace

bool IPCriticalSection::takeMutex() {
  uint32_t error = 0;
  return take(mutex(), name_, error);
}

void IPCriticalSection::lockMutex() {
  uint32_t error = 0;
  ym::os::NamedMutex* m = mutex();
  if (!take(m, name_, error)) {
    // Without a mutex, the OS's error says why the lock of a file is not there.
    throw std::system_error(std::make_error_code(std::errc::no_lock_available),
                            "the database lock " + ym::os::toUtf8(name_) + " was not taken" +
                                (m || guardedFile_.empty() ? std::string() : whyNoFileLock(error)));
  }
}

void IPCriticalSection::unlockMutex() {
  if (ym::os::NamedMutex* m = mutex_.load(std::memory_order_acquire)) m->unlock();
}

}  // namespace Ym
