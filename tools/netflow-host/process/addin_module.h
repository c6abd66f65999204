// The add-in module, loaded at run time from the program's own folder as the
// product loads it, and its four exports.
#pragma once

#include <string>

#include "ym/platform/text.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

struct AddinExports {
  YmNetflowInitializeFn initialize = nullptr;
  YmNetflowStopFn stop = nullptr;
  YmNetflowUpdateFn updateNetflow = nullptr;
  YmNetflowOpenQuerySessionFn openQuerySession = nullptr;
};

// The folder holding this program (and the modules beside it).
ym::wstring programFolder();

// Loads the module once per process; RunError naming the file or the
// missing export when that fails.
const AddinExports& loadAddin();

}  // namespace netflowhost
