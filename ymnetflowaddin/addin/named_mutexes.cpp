#include "addin/named_mutexes.h"

namespace ymnetflowaction {
namespace {

std::unique_ptr<ym::os::NamedMutex> openOrCreate(ym::wstring_view name) noexcept {
  try {
    ym::os::Env& env = ym::os::env();
    // Only kept in existence, never waited on or released. Every account
    // may wait on one this process makes, and nobody may do more; on POSIX
    // each account has its own, so nobody else's can stand in the way.
    if (auto opened = env.openNamedMutex(name, ym::os::MutexRights::synchronize)) return opened;
    if (env.lastError() != ym::os::kErrorFileNotFound) return nullptr;
    return env.createNamedMutex(name, ym::os::MutexAccess::everyoneWaits);
  } catch (...) {
    // Runs while the module loads: nothing may escape into the loader.
    return nullptr;
  }
}

}  // namespace

HeldNamedMutexes::HeldNamedMutexes() noexcept
    : moorgate_(openOrCreate(YM_W("moorgate"))), ravelin_(openOrCreate(YM_W("ravelin"))) {}

}  // namespace ymnetflowaction
