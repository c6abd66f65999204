// Named mutexes end with their last handle here: nothing to remove.
#include "location_scene.h"

namespace loctest {

void forgetNamedMutex(ym::wstring_view) {}

}  // namespace loctest
