// The merge task: folds the detail of one window into aggregates.
#include <chrono>
#include <thread>

#include "host/current_user.h"
#include "tasks/merge_netflow.h"
#include "addin/netflow_addin.h"
#include "tasks/privacy_log.h"
#include "query/ym_app_netflow_action.h"
#include "ym/clock.h"

namespace ymnetflowaction {

void NetflowAddin::runMerge(int64_t end) {
  // Rows are stamped when their ingestion runs. A merge that ran within the
  // millisecond before its end would close a window that a later ingestion
  // can still stamp into, and the watermark would then skip those rows for
  // good: wait until the window lies in the past (at most a few ms; an end
  // further ahead is not waited for).
  for (int waits = 0; waits < 5 && static_cast<int64_t>(ym::nowMs()) < end; ++waits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string userId = currentUserId();
  std::shared_ptr<YmAppNetflowAction> facade = userId.empty() ? nullptr : getAppNetflowAction();
  mergeNetflows(userId, facade.get(), end, [this](PrivacyCounts& counts, int status, int64_t from, int64_t to) {
    countPrivacyEvents(eventLogSession(), counts, status, from, to);
  });
}

}  // namespace ymnetflowaction
