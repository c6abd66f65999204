// The module's public surface: four C functions and nothing else.
//
// Every call returns quickly: apart from reading the published increments in
// updateNetflow, the work is posted to the add-in's task queue. No exception
// leaves an export; one that reaches this boundary is logged.
#include "escape_guard.h"
#include "facade_factory.h"
#include "named_mutexes.h"
#include "netflow_addin.h"
#include "query/ym_app_netflow_action.h"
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
    YM_LOG_AS(Ym::log::kInfo, "initialize", "ymnetflowaction: initialize ");
    NetflowAddin::instance().start();
  });
}

YM_EXPORT void stop() {
  runGuarded("stop", [] {
    YM_LOG_AS(Ym::log::kInfo, "stop", "ymnetflowaction: stop ");
    NetflowAddin::instance().stop();
  });
}

YM_EXPORT void updateNetflow() {
  runGuarded("updateNetflow", [] {
    YM_LOG_AS(Ym::log::kInfo, "updateNetflow", "ymnetflowaction: updateNetflow ");
    NetflowAddin::instance().updateNetflow();
  });
}

// A new facade owned by the caller, its count at INITIAL_REF; null when none
// could be made. Leaves NetflowAddin alone.
YM_EXPORT ymnetflowaction::AppNetflowAction* openQuerySession() {
  return ymnetflowaction::newAppNetflowAction();
}

}  // extern "C"
