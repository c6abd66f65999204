/*
 * Finds the add-in module, loads it and resolves its four exports into one table of function
 * pointers. loadAddin is the way in: its first successful call does the work and later calls
 * return the same table. Failures surface as RunError with the module's path.
 */
#include "process/addin_module.h"

#include "failure.h"
#include "ym/platform/env.h"

namespace netflowhost {

ym::wstring programFolder() {
  // The address of this very function tells the platform layer which loaded module to look up.
  return ym::os::env().moduleDirectoryOf(reinterpret_cast<const void*>(&programFolder));
}

namespace {

template <class Fn>
Fn requireExport(ym::os::ModuleHandle module, const char* name, const std::string& path) {
  void* address = ym::os::env().findExport(module, name);
  if (!address) throw RunError(path + ": the module has no export " + name);
  return reinterpret_cast<Fn>(address);
}

// Beside the program (the build tree, the product's folder), or where an
// installation keeps the modules: PREFIX/lib/ymnetflowaction.
ym::wstring modulePath() {
  ym::os::Env& env = ym::os::env();
  const ym::wstring name = env.moduleFileName(YM_W("ymnetflowaction.dll"));
  const ym::wstring sep(1, ym::os::kPathSeparator);
  const ym::wstring beside = programFolder() + sep + name;
  if (env.pathExists(beside)) return beside;
  const ym::wstring installed =
      programFolder() + sep + YM_W("..") + sep + YM_W("lib") + sep + YM_W("ymnetflowaction") + sep + name;
  // When neither place has the file, the path beside the program is returned, so the load error
  // names that one.
  return env.pathExists(installed) ? installed : beside;
}

AddinExports load() {
  ym::os::Env& env = ym::os::env();
  const ym::wstring path = modulePath();
  const std::string shown = ym::os::toUtf8(path);
  ym::os::ModuleHandle module = env.loadModule(path);
  if (!module) throw RunError(shown + ": cannot load the add-in module");
  AddinExports exports;
  exports.initialize = requireExport<YmNetflowInitializeFn>(module, "initialize", shown);
  exports.stop = requireExport<YmNetflowStopFn>(module, "stop", shown);
  exports.updateNetflow = requireExport<YmNetflowUpdateFn>(module, "updateNetflow", shown);
  exports.openQuerySession = requireExport<YmNetflowOpenQuerySessionFn>(module, "openQuerySession", shown);
  return exports;
}

}  // namespace

const AddinExports& loadAddin() {
  // A throw from load() leaves the static uninitialised, so the next call tries again.
  static const AddinExports exports = load();
  return exports;
}

}  // namespace netflowhost
