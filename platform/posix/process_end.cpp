#include "ym/platform/process_end.h"

namespace ym::os {

// exit() and dlclose() run static destructors with the other threads still
// running, so they can always be waited for.
bool otherThreadsEndedByExit() { return false; }

}  // namespace ym::os
