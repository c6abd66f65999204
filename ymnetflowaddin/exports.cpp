// The module's public surface: four C functions and nothing else.
//
// Every call returns quickly: apart from reading the published increments in
// updateNetflow, the work is posted to the add-in's task queue. No exception
// leaves an export; one that reaches this boundary is logged.
#include <type_traits>

#include "addin/escape_guard.h"
#include "addin/facade_factory.h"
#include "addin/named_mutexes.h"
#include "addin/netflow_addin.h"
#include "query/ym_app_netflow_action.h"
#include "ymnetflowaction/appnetflowaction.h"
#include "ym/platform/export.h"
#include "ymcore/ymlog.h"

namespace {

// Held from the module's load to its unload.
const ymnetflowaction::HeldNamedMutexes heldWhileLoaded;

}  // namespace

using ymnetflowaction::NetflowAddin;
using ymnetflowaction::runGuarded;

extern "C" {

YM_EXPORT void initialize() {
  runGuarded("initialize", [] {
    YM_LOG_AS(ym::log::kInfo, "initialize", "ymnetflowaction: initialize ");
    NetflowAddin::instance().start();
  });
}

YM_EXPORT void stop() {
  runGuarded("stop", [] {
    YM_LOG_AS(ym::log::kInfo, "stop", "ymnetflowaction: stop ");
    NetflowAddin::instance().stop();
  });
}

YM_EXPORT void updateNetflow() {
  runGuarded("updateNetflow", [] {
    YM_LOG_AS(ym::log::kInfo, "updateNetflow", "ymnetflowaction: updateNetflow ");
    NetflowAddin::instance().updateNetflow();
  });
}

// A new facade owned by the caller, its count at INITIAL_REF; null when none
// could be made. Leaves NetflowAddin alone.
YM_EXPORT ymnetflowaction::AppNetflowAction* openQuerySession() {
  return ymnetflowaction::newAppNetflowAction();
}

}  // extern "C"

// The host resolves these by name and calls them through its own types.
static_assert(std::is_same_v<decltype(&initialize), YmNetflowInitializeFn>);
static_assert(std::is_same_v<decltype(&stop), YmNetflowStopFn>);
static_assert(std::is_same_v<decltype(&updateNetflow), YmNetflowUpdateFn>);
static_assert(std::is_same_v<decltype(&openQuerySession), YmNetflowOpenQuerySessionFn>);
