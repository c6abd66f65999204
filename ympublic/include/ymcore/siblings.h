// Finding the product's sibling libraries at run time.
//
// Nothing is cached: every use looks the module up again, so a library that
// is unloaded or replaced is never called through a stale pointer.
#pragma once

#include "ym/platform/text.h"

namespace ym {

// An export of ymcore.dll, which is already loaded in the host process;
// null when the module or the export is missing. Never loads anything.
void* coreExport(const char* name);

// A sibling library (ymusers.dll, ymconfig.dll, ymapps.dll, ymevents.dll):
// the already loaded module, or else the module loaded through the base
// library's verified loader. When the loader refuses the module, the process
// shows "Signature verification failed!" and ends with exit code -1. Null
// when neither way yields the module.
void* findOrLoadSibling(ym::wstring_view moduleName);

// An export of a sibling library found as above; null when missing.
void* siblingExport(ym::wstring_view moduleName, const char* exportName);

// An export of a library only when it is already loaded (velobjects.dll,
// ymsafety.dll); null otherwise.
void* loadedModuleExport(ym::wstring_view moduleName, const char* exportName);

template <class Fn>
Fn coreFunction(const char* name) {
  return reinterpret_cast<Fn>(coreExport(name));
}

template <class Fn>
Fn siblingFunction(ym::wstring_view moduleName, const char* exportName) {
  return reinterpret_cast<Fn>(siblingExport(moduleName, exportName));
}

}  // namespace ym
