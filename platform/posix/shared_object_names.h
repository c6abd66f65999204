// Names of the shared-memory objects behind named kernel objects.
//
// A Windows object name may be long and carry any character ("Global\\..."
// included); a shared-memory name must be short and free of slashes. So the
// object is named by a fixed prefix and a 128-bit hex digest of the
// name, which keeps names of every length apart.
//
// These names lie in a folder every account may create names in: whoever
// opens one checks who made it (see named_mutex.cpp).
#pragma once

#include <string>

#include "ym/platform/text.h"

namespace ym::os::posix {

inline constexpr char kMutexObjectPrefix[] = "/ym-mtx-";
inline constexpr char kRegionObjectPrefix[] = "/ym-shm-";

// The shm_open name for `name` under `prefix`, e.g. "/ym-shm-0123...".
std::string sharedObjectName(const char* prefix, wstring_view name);

// The shm_open name of the mutex `name` of the account the process runs as
// (its effective user id): "/ym-mtx-1000-0123...". Every account has its
// own mutexes: a name of one account never reaches another's.
std::string mutexObjectName(wstring_view name);
// The same for the account `uid`.
std::string mutexObjectName(wstring_view name, unsigned uid);

// The shm_open name of the shared region `name` of the account the process
// runs as: "/ym-shm-1000-0123...". As with mutexes, a region another
// account made first (and kept, or left behind when it was killed) never
// stands in the way of this account's.
std::string regionObjectName(wstring_view name);

}  // namespace ym::os::posix
