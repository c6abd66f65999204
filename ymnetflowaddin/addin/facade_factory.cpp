#include "addin/facade_factory.h"

#include <new>

#include "addin/escape_guard.h"
#include "query/ym_app_netflow_action.h"

namespace ymnetflowaction {

YmAppNetflowAction* newAppNetflowAction() noexcept {
  YmAppNetflowAction* facade = nullptr;
  runGuarded("newAppNetflowAction", [&facade] { facade = new (std::nothrow) YmAppNetflowAction(); });
  return facade;
}

void destroyAppNetflowAction(YmAppNetflowAction* facade) noexcept {
  // The destroy operation of the count's base; the facade's own destructor
  // may be closed to everyone but its count.
  delete static_cast<Ym::RefBaseImpl<YmAppNetflowAction>*>(facade);
}

}  // namespace ymnetflowaction
