// An Env under which one sibling library looks absent: it is not among the
// loaded modules, and nothing can be resolved from it even when the base
// library's loader hands out its handle.
#pragma once

#include <string>

#include "ym/platform/env_wrapper.h"

class HiddenModuleEnv : public ym::os::EnvWrapper {
 public:
  explicit HiddenModuleEnv(ym::wstring windowsName)
      : EnvWrapper(ym::os::env()), name_(std::move(windowsName)), handle_(target().findLoadedModule(name_)) {}

  ym::os::ModuleHandle findLoadedModule(ym::wstring_view name) override {
    return name == name_ ? nullptr : EnvWrapper::findLoadedModule(name);
  }
  void* findExport(ym::os::ModuleHandle module, const char* name) override {
    return module && module == handle_ ? nullptr : EnvWrapper::findExport(module, name);
  }

 private:
  ym::wstring name_;
  ym::os::ModuleHandle handle_;  // the real handle, when the module is loaded
};
