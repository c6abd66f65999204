// Which Env is in force: the OS backend, or whatever a test installed.
#include <atomic>

#include "ym/platform/env.h"

namespace ym::os {
namespace {

// Null means the OS backend; kept apart from systemEnv() so that reading it
// never constructs anything.
std::atomic<Env*> installed{nullptr};

}  // namespace

Env& env() {
  Env* e = installed.load(std::memory_order_acquire);
  return e ? *e : systemEnv();
}

Env* installEnv(Env* replacement) {
  Env* previous = installed.exchange(replacement, std::memory_order_acq_rel);
  return previous ? previous : &systemEnv();
}

}  // namespace ym::os
