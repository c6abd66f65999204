// The verified loader: a sibling module is loaded only from the product
// folder (the folder of this library), and only when no account besides its
// owner may write the file. A module that fails either check, or that the
// scene marks refused, is refused rather than loaded.
#pragma once

#include "ym/platform/env.h"
#include "ym/platform/text.h"

namespace ymcore {

enum class LoadOutcome {
  loaded,
  refused,    // the caller must report YM_LOAD_REFUSED
  notLoaded,  // nothing to verify (no such file) or the OS would not load it
};

struct LoadResult {
  LoadOutcome outcome;
  ym::os::ModuleHandle module;  // set only when loaded
};

// `windowsName` is a plain module name such as "ymapps.dll".
LoadResult loadVerifiedModule(ym::wstring_view windowsName);

}  // namespace ymcore
