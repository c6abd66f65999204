// Modules: the loader's own lookup, loading and export resolution. Module
// names are Windows names already, so they pass through unchanged.
#include <windows.h>

#include "win32_env.h"

namespace ym::os::win32 {

wstring Win32Env::moduleFileName(wstring_view windowsName) { return wstring(windowsName); }

// GetModuleHandleW adds no reference, so the result stays valid only while something else keeps
// the module loaded.
ModuleHandle Win32Env::findLoadedModule(wstring_view windowsName) {
  std::wstring name;
  if (!terminated(windowsName, name)) {
    failWith(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ::GetModuleHandleW(name.c_str());
}

// Unlike findLoadedModule, each success adds a loader reference, even when the module is already
// loaded.
ModuleHandle Win32Env::loadModule(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return nullptr;
  return ::LoadLibraryW(p.c_str());
}

void* Win32Env::findExport(ModuleHandle module, const char* name) {
  if (!module) {
    failWith(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!name) {
    failWith(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

wstring Win32Env::moduleDirectoryOf(const void* address) {
  HMODULE module = nullptr;
  // With the address flag the name parameter is read as an address inside the module, hence the
  // cast. The reference count stays as it was, so there is nothing to free.
  if (!address || !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCWSTR>(address), &module)) {
    failWith(ERROR_MOD_NOT_FOUND);
    return wstring();
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return wstring();
    // A cut-off path returns the full buffer size, so only a smaller count is complete: with 260
    // units, 259 fit beside the terminator, and a longer path retries with 520.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return wstring();
  return path.substr(0, slash);
}

}  // namespace ym::os::win32
