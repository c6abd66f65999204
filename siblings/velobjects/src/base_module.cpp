#include "base_module.h"

#include <mutex>

namespace ym::siblings {

namespace {

// Any address inside this library tells the OS where it was loaded from.
const char kAnchor = 0;

}  // namespace

ym::os::ModuleHandle baseModule() {
  static std::mutex mutex;
  static ym::os::ModuleHandle loaded = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded) return loaded;
  auto& env = ym::os::env();
  const ym::wstring folder = env.moduleDirectoryOf(&kAnchor);
  if (folder.empty()) return nullptr;
  // Loaded once and kept: the handle is handed out without a reference.
  loaded = env.loadModule(folder + ym::os::kPathSeparator + env.moduleFileName(YM_W("velbase.dll")));
  return loaded;
}

}  // namespace ym::siblings
