// One-time initialisation with the system's INIT_ONCE. A body that throws
// fails the initialisation (the next caller tries again); the exception is
// carried past the system's frames, which it must not unwind through.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "ym/platform/once.h"

namespace ym::os {
namespace {

static_assert(sizeof(OnceFlag::storage) >= sizeof(INIT_ONCE), "INIT_ONCE must fit the flag");

struct Attempt {
  const std::function<void()>* body;
  std::exception_ptr failure;
};

BOOL CALLBACK runBody(PINIT_ONCE, PVOID parameter, PVOID*) {
  auto* attempt = static_cast<Attempt*>(parameter);
  try {
    (*attempt->body)();
    return TRUE;
  } catch (...) {
    attempt->failure = std::current_exception();
    return FALSE;
  }
}

}  // namespace

void runOnce(OnceFlag& flag, const std::function<void()>& body) {
  // A zeroed INIT_ONCE is INIT_ONCE_STATIC_INIT.
  auto* once = reinterpret_cast<PINIT_ONCE>(flag.storage);
  Attempt attempt{&body, nullptr};
  if (::InitOnceExecuteOnce(once, runBody, &attempt, nullptr)) return;
  if (attempt.failure) std::rethrow_exception(attempt.failure);
  std::abort();
}

}  // namespace ym::os
