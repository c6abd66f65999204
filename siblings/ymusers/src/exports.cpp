// The library's exports: the product's GetUserCenter and the control API.
#include <atomic>
#include <optional>
#include <string>
#include <type_traits>

#include "user_center.h"
#include "ymusers_control.h"

using ym::siblings::YmUserCenter;

namespace {
// Gates GetUserCenter() alone. The control functions go to the instance directly, so users can be
// signed in and notifications delivered while the centre is switched off.
std::atomic<bool> centreAvailable{true};
}

extern "C" {

uc::UserCenter* GetUserCenter() {
  return centreAvailable.load() ? &YmUserCenter::instance() : nullptr;
}

void ymusers_ctl_signIn(const char* userId) {
  // Null becomes an absent id, while "" stays a present but empty one; userId() then gives null
  // for the first and an empty string for the second.
  YmUserCenter::instance().signIn(userId ? std::optional<std::string>(userId) : std::nullopt);
}

void ymusers_ctl_signInUserWithoutId() { YmUserCenter::instance().signIn(std::nullopt); }

void ymusers_ctl_signInNullUser() { YmUserCenter::instance().signInNullUser(); }

void ymusers_ctl_signOut() { YmUserCenter::instance().signOut(); }

int32_t ymusers_ctl_flush(uint32_t timeoutMs) { return YmUserCenter::instance().flush(timeoutMs) ? 1 : 0; }

void ymusers_ctl_setAvailable(int32_t available) { centreAvailable.store(available != 0); }

// Unlike setAvailable, this state lives in the centre itself, so it also affects callers who
// already hold the pointer.
void ymusers_ctl_setSilent(int32_t silent) { YmUserCenter::instance().setSilent(silent != 0); }

int32_t ymusers_ctl_observerCount() { return YmUserCenter::instance().observerCount(); }

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&GetUserCenter), UcGetUserCenterFn>);
