// A module with one export for the loader tests, and a report of how the
// process ended for the test of the unload at exit.
#include <cstdlib>

#include "ym/platform/export.h"
#include "ym/platform/process_end.h"

namespace {

// When armed, the module's unload ends the process with a code that says
// whether the other threads had already been stopped: 21 when they had,
// 20 when they still ran.
struct UnloadReport {
  bool armed = false;
  ~UnloadReport() {
    if (armed) std::_Exit(ym::os::otherThreadsEndedByExit() ? 21 : 20);
  }
} unloadReport;

}  // namespace

extern "C" YM_EXPORT int ymPlatformProbe() { return 42; }

extern "C" YM_EXPORT void ymPlatformProbeReportUnload() { unloadReport.armed = true; }
