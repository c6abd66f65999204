// One-time initialisation over a state word kept in the flag's storage.
//
// The word goes 0 (not run) -> 1 (running) -> 2 (done). Threads that find
// it running sleep on one process-wide condition variable; flags are rare
// and their first calls rarer, so sharing it costs nothing. A body that
// throws puts the word back to 0 so that the next caller tries again.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "ym/platform/once.h"

namespace ym::os {
namespace {

constexpr uint32_t kNotRun = 0;
constexpr uint32_t kRunning = 1;
constexpr uint32_t kDone = 2;

static_assert(sizeof(OnceFlag::storage) >= sizeof(uint32_t), "the state word must fit the flag");

uint32_t* stateWord(OnceFlag& flag) { return reinterpret_cast<uint32_t*>(flag.storage); }

// Constant-initialised, so usable from other static initialisers.
std::mutex waitersLock;
std::condition_variable waiters;

// The waiting primitives throw only when the OS fails them; a flag that
// cannot be waited on is beyond repair.
[[noreturn]] void primitiveFailed() { std::abort(); }

void publish(uint32_t* state, uint32_t value) {
  try {
    std::lock_guard<std::mutex> hold(waitersLock);
    __atomic_store_n(state, value, __ATOMIC_RELEASE);
  } catch (...) {
    primitiveFailed();
  }
  waiters.notify_all();
}

void waitWhileRunning(uint32_t* state) {
  try {
    std::unique_lock<std::mutex> hold(waitersLock);
    waiters.wait(hold, [state] { return __atomic_load_n(state, __ATOMIC_ACQUIRE) != kRunning; });
  } catch (...) {
    primitiveFailed();
  }
}

}  // namespace

void runOnce(OnceFlag& flag, const std::function<void()>& body) {
  uint32_t* state = stateWord(flag);
  for (;;) {
    if (__atomic_load_n(state, __ATOMIC_ACQUIRE) == kDone) return;
    uint32_t expected = kNotRun;
    if (__atomic_compare_exchange_n(state, &expected, kRunning, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      try {
        body();
      } catch (...) {
        publish(state, kNotRun);
        throw;
      }
      publish(state, kDone);
      return;
    }
    waitWhileRunning(state);
  }
}

}  // namespace ym::os
