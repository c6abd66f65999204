// The application-file statistics task.
#include "appFile/app_file_pass.h"
#include "host/current_user.h"
#include "addin/netflow_addin.h"
#include "query/ym_app_netflow_action.h"

namespace ymnetflowaction {

void NetflowAddin::postFilePass() {
  post([this] { updateFileInc(); });
}

void NetflowAddin::updateFileInc() {
  const std::string userId = currentUserId();
  // The local copy keeps the facade alive while the pass uses the bare pointer, which is null when
  // nobody is signed in.
  std::shared_ptr<YmAppNetflowAction> facade = userId.empty() ? nullptr : getAppNetflowAction();
  runAppFilePass(userId, facade.get());
}

}  // namespace ymnetflowaction
