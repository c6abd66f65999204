// Shared-memory objects outlive their handles here, so tests remove theirs.
#include "platform_test_support.h"
#include "process_testing.h"

namespace ym::os::test {

void forgetNamedMutex(wstring_view name) { testing::removeNamedMutexObject(name); }
void forgetSharedRegion(wstring_view name) { testing::removeSharedRegionObject(name); }

}  // namespace ym::os::test
