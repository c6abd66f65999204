// Control API of the user-centre stand-in (libymusers / ymusers.dll): sets
// the signed-in user for tests and the host program.
//
// Sign-in and sign-out change the current user at once and notify the
// registered observers on the centre's notifier thread; the call returns
// after posting. ymusers_ctl_flush waits for what was posted so far.
#pragma once

#include <cstdint>

#include "ym/platform/export.h"
#include "ymusers/usercenter.h"

extern "C" {

// The product's export: the centre, or null while switched off.
YM_EXPORT uc::UserCenter* GetUserCenter();

// Signs in the user with this NUL-terminated UTF-8 identifier; a null
// identifier signs in a user whose userId() gives null.
YM_EXPORT void ymusers_ctl_signIn(const char* userId);
// Signs in a user whose userId() gives null.
YM_EXPORT void ymusers_ctl_signInUserWithoutId();
// Observers receive onUserLogin(null); afterwards nobody is current.
YM_EXPORT void ymusers_ctl_signInNullUser();
// Observers receive onUserLogout with the user who was current (null when
// there was none); afterwards nobody is current.
YM_EXPORT void ymusers_ctl_signOut();
// 1 when every notification posted before the call was delivered within
// `timeoutMs`, otherwise 0.
YM_EXPORT int32_t ymusers_ctl_flush(uint32_t timeoutMs);
// 0 makes GetUserCenter return null; nonzero brings the centre back.
YM_EXPORT void ymusers_ctl_setAvailable(int32_t available);
// Silent mode, for hostile-input tests: nonzero makes the centre answer
// nothing (currentUser and userStateSubject give null) while GetUserCenter
// keeps returning it; 0 ends that.
YM_EXPORT void ymusers_ctl_setSilent(int32_t silent);
// How many distinct observers are registered.
YM_EXPORT int32_t ymusers_ctl_observerCount();

}  // extern "C"
