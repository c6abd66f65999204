/*
 * Finds functions in other modules by name through the platform environment. The core module is
 * only looked up among those already loaded, while any other module may be loaded through a
 * function the core exports. Without the core, nothing new gets loaded and the lookups give null.
 */
#include "ymcore/siblings.h"

#include <type_traits>

#include "ym/platform/env.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"

// The log helper resolves writeLog through a type of its own.
static_assert(std::is_same_v<ym::log::WriteFn, YmWriteLogFn>);

namespace ym {

void* coreExport(const char* name) {
  auto& env = ym::os::env();
  ym::os::ModuleHandle core = env.findLoadedModule(YMCORE_MODULE);
  return core ? env.findExport(core, name) : nullptr;
}

void* findOrLoadSibling(ym::wstring_view moduleName) {
  auto& env = ym::os::env();
  if (ym::os::ModuleHandle loaded = env.findLoadedModule(moduleName)) return loaded;
  auto load = coreFunction<YmLoadYmLibraryFn>("loadYmLibrary");
  if (!load) return nullptr;
  const ym::wstring name(moduleName);
  const ym::wstring none;
  int status = 0;
  void* module = load(name.c_str(), none.c_str(), 1, &status);
  // Only this status is singled out; any other outcome reaches the caller as the returned pointer,
  // which siblingExport checks for null.
  if (status == YM_LOAD_REFUSED) {
    env.refuseAndExit(YM_W("Error"),
                      ym::wstring(YM_W("Signature verification failed!\n\nLibrary : ")) + name + YM_W("\n\n"));
  }
  return module;
}

void* siblingExport(ym::wstring_view moduleName, const char* exportName) {
  void* module = findOrLoadSibling(moduleName);
  return module ? ym::os::env().findExport(module, exportName) : nullptr;
}

// Unlike siblingExport, this never loads the module.
void* loadedModuleExport(ym::wstring_view moduleName, const char* exportName) {
  auto& env = ym::os::env();
  ym::os::ModuleHandle module = env.findLoadedModule(moduleName);
  return module ? env.findExport(module, exportName) : nullptr;
}

}  // namespace ym
