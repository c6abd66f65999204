#include "verified_loader.h"

#include "scene.h"

namespace ymcore {
namespace {

// Any object of this library: its address names the product folder.
const char kProductAnchor = 0;

// A name that cannot lead out of the folder it is joined to.
bool plainFileName(ym::wstring_view name) {
  if (name.empty() || name == YM_W(".") || name == YM_W("..")) return false;
  for (const ym::wchar c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == 0) return false;
  }
  return true;
}

LoadResult refused() { return {LoadOutcome::refused, nullptr}; }

LoadResult load(ym::os::Env& env, const ym::wstring& path) {
  ym::os::ModuleHandle module = env.loadModule(path);
  return {module ? LoadOutcome::loaded : LoadOutcome::notLoaded, module};
}

}  // namespace

LoadResult loadVerifiedModule(ym::wstring_view windowsName) {
  if (moduleRefused(windowsName)) return refused();
  ym::os::Env& env = ym::os::env();
  const ym::wstring folder = env.moduleDirectoryOf(&kProductAnchor);
  const ym::wstring file = env.moduleFileName(windowsName);
  const bool inProductFolder = !folder.empty() && plainFileName(windowsName) && plainFileName(file);

  if (!verificationOn()) {
    if (file.empty()) return {LoadOutcome::notLoaded, nullptr};
    return load(env, inProductFolder ? folder + ym::os::kPathSeparator + file : file);
  }
  if (!inProductFolder) return refused();
  const ym::wstring path = folder + ym::os::kPathSeparator + file;
  // A missing module is absent, not forged: the caller carries on without it.
  if (!env.pathExists(path)) return {LoadOutcome::notLoaded, nullptr};
  if (env.writableByOthers(path)) return refused();
  return load(env, path);
}

}  // namespace ymcore
