// Shared-memory objects outlive their handles here, so tests remove theirs.
#include "location_scene.h"
#include "process_testing.h"

namespace ymtest {

void forgetNamedMutex(ym::wstring_view name) { ym::os::testing::removeNamedMutexObject(name); }

}  // namespace ymtest
