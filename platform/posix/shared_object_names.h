// Names of the shared-memory objects behind named kernel objects.
//
// A Windows object name may be long and carry any character ("Global\\..."
// included); a shared-memory name must be short and free of slashes. So the
// object is named by a fixed prefix and a 128-bit hex digest of the
// name, which keeps names of every length apart.
#pragma once

#include <string>

#include "ym/platform/text.h"

namespace ym::os::posix {

inline constexpr char kMutexObjectPrefix[] = "/ym-mtx-";
inline constexpr char kRegionObjectPrefix[] = "/ym-shm-";

// The shm_open name for `name` under `prefix`, e.g. "/ym-mtx-0123...".
std::string sharedObjectName(const char* prefix, wstring_view name);

}  // namespace ym::os::posix
