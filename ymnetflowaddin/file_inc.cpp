// The application-file statistics task.
//
// Not built yet: the task runs and records nothing.
#include "netflow_addin.h"

namespace ymnetflowaction {

void NetflowAddin::updateFileInc() {}

}  // namespace ymnetflowaction
