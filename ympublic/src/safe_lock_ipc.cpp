#include "ymcore/utils/safe_lock_ipc.h"

#include <cstdint>

#include "ymcore/ymlog.h"

namespace Ym {

// The lock belongs to the account that runs the product: every process of
// that user shares it, other accounts cannot open it.
IPCriticalSection::IPCriticalSection(const ym::wstring& name) : name_(name) {
  ym::os::Env& env = ym::os::env();
  mutex_ = env.createNamedMutex(name_, ym::os::MutexAccess::ownerOnly);
  if (!mutex_) {
    const uint32_t error = env.lastError();  // before logging can change it
    YM_LOG_AS(ym::log::kError, "Ym::IPCriticalSection::IPCriticalSection", "CreateMutex name[", name_, "] mutex[",
              0, "], error[", error, "]");
  }
}

IPCriticalSection::~IPCriticalSection() = default;

// An abandoned mutex is ours once the wait returns, so the result needs no
// look.
void IPCriticalSection::lockMutex() {
  if (mutex_) mutex_->lock();
}

void IPCriticalSection::unlockMutex() {
  if (mutex_) mutex_->unlock();
}

}  // namespace Ym
