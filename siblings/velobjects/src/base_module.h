// module.base: the second library, found beside this one and loaded once.
#pragma once

#include "ym/platform/env.h"

namespace ym::siblings {

// The loaded module's handle, or null when it cannot be loaded (a later
// call tries again).
ym::os::ModuleHandle baseModule();

// An export of module.base, or null.
template <class Fn>
Fn baseModuleFunction(const char* name) {
  ym::os::ModuleHandle module = baseModule();
  return module ? reinterpret_cast<Fn>(ym::os::env().findExport(module, name)) : nullptr;
}

}  // namespace ym::siblings
