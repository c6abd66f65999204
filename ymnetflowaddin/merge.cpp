// The merge task: folds the detail of one window into aggregates.
//
// Not built yet: the task runs and changes nothing, not even the watermark.
#include "netflow_addin.h"

namespace ymnetflowaction {

void NetflowAddin::runMerge(int64_t /*end*/) {}

}  // namespace ymnetflowaction
