// The merge task: folds the detail of one window into aggregates.
#include "host/current_user.h"
#include "merge_netflow.h"
#include "netflow_addin.h"
#include "privacy_log.h"
#include "query/ym_app_netflow_action.h"

namespace ymnetflowaction {

void NetflowAddin::runMerge(int64_t end) {
  const std::string userId = currentUserId();
  std::shared_ptr<YmAppNetflowAction> facade = userId.empty() ? nullptr : getAppNetflowAction();
  mergeNetflows(userId, facade.get(), end, [this](PrivacyCounts& counts, int status, int64_t from, int64_t to) {
    countPrivacyEvents(eventLogSession(), counts, status, from, to);
  });
}

}  // namespace ymnetflowaction
