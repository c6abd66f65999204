// Named mutexes end with their last handle here: nothing to remove.
#include "location_scene.h"

namespace ymtest {

void forgetNamedMutex(ym::wstring_view) {}

}  // namespace ymtest
