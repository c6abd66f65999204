// Control API of the object-factory stand-in (libvelobjects /
// velobjects.dll) and of its module "module.base" (libvelbase /
// velbase.dll), which velobjects loads from its own folder.
//
// module.base's digest service answers kind 1, flags 0, with SHA-256 of the
// bytes, written as 64 upper-case hexadecimal UTF-16 units and a terminator
// into the caller's zero-filled room of vel::kDigestOutputUnits units; any
// other call form gets a negative status.
#pragma once

#include <cstdint>

#include "ym/platform/export.h"
#include "velobjects/velobjects.h"

extern "C" {

// The product's export: a new object (count at INITIAL_REF) of a class of
// velobjects.dll, or null for any other class identifier.
YM_EXPORT Ym::RefBase* CreateVELObject(uint32_t classId);

// 0 makes ModuleRegistry::getModule return null; nonzero brings it back.
YM_EXPORT void velobjects_ctl_setModuleAvailable(int32_t available);
// Nonzero makes every digest fail with a negative status. 0 when module.base
// cannot be loaded.
YM_EXPORT int32_t velobjects_ctl_setDigestFails(int32_t fails);

// Silent mode, for hostile-input tests: nonzero makes CreateVELObject give
// null for every class identifier; 0 ends that.
YM_EXPORT void velobjects_ctl_setSilent(int32_t silent);
// Live objects of velobjects.dll's classes.
YM_EXPORT int32_t velobjects_ctl_liveObjects();
// Live digest services of module.base (-1 when it cannot be loaded).
YM_EXPORT int32_t velobjects_ctl_liveDigestServices();
// Digest calls module.base answered, failed ones included (-1 as above).
YM_EXPORT int32_t velobjects_ctl_digestCount();

}  // extern "C"
