// Named objects end with their last handle here: nothing to remove.
#include "platform_test_support.h"

namespace ym::os::test {

void forgetNamedMutex(wstring_view) {}
void forgetSharedRegion(wstring_view) {}

}  // namespace ym::os::test
