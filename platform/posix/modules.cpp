// Modules: Windows module names mapped onto shared objects.
//
// A sibling is always named by its Windows file name ("ymcore.dll"); here it
// is the shared object "libymcore.so". A loaded object is found by its
// soname first and then by the file name of its path, so that an object
// built without a soname is found too.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "posix_env.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND
constexpr uint32_t kErrorProcNotFound = 127;    // ERROR_PROC_NOT_FOUND
constexpr uint32_t kErrorBadExeFormat = 193;    // ERROR_BAD_EXE_FORMAT
constexpr uint32_t kErrorInvalidHandle = 6;     // ERROR_INVALID_HANDLE

bool endsWithDll(wstring_view name) {
  static constexpr char16_t kSuffix[] = u".dll";
  if (name.size() < 4) return false;
  const wstring_view tail = name.substr(name.size() - 4);
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

struct PathSearch {
  const char* fileName;
  std::string found;
};

int matchByFileName(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<PathSearch*>(data);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  const char* slash = std::strrchr(info->dlpi_name, '/');
  const char* base = slash ? slash + 1 : info->dlpi_name;
  if (std::strcmp(base, search->fileName) != 0) return 0;
  search->found = info->dlpi_name;
  return 1;
}

// dlopen with RTLD_NOLOAD only looks, and the dlclose gives back the
// reference that look took; the object stays loaded by whoever loaded it.
void* handleIfLoaded(const char* nameOrPath) {
  void* handle = ::dlopen(nameOrPath, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

wstring PosixEnv::moduleFileName(wstring_view windowsName) {
  const size_t slash = windowsName.find_last_of(u"/\\");
  const size_t start = slash == wstring_view::npos ? 0 : slash + 1;
  const wstring_view file = windowsName.substr(start);
  if (!endsWithDll(file)) return wstring(windowsName);
  wstring out(windowsName.substr(0, start));
  out += u"lib";
  out += file.substr(0, file.size() - 4);
  out += u".so";
  return out;
}

ModuleHandle PosixEnv::findLoadedModule(wstring_view windowsName) {
  std::string fileName;
  if (!nativePath(moduleFileName(windowsName), fileName) || fileName.find('/') != std::string::npos) {
    failWithCode(kErrorModuleNotFound);
    return nullptr;
  }
  if (void* handle = handleIfLoaded(fileName.c_str())) return handle;
  PathSearch search{fileName.c_str(), {}};
  ::dl_iterate_phdr(matchByFileName, &search);
  if (!search.found.empty()) {
    if (void* handle = handleIfLoaded(search.found.c_str())) return handle;
  }
  failWithCode(kErrorModuleNotFound);
  return nullptr;
}

ModuleHandle PosixEnv::loadModule(wstring_view path) {
  std::string native;
  if (!nativePath(path, native)) return nullptr;
  if (void* handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    failWithCode(kErrorModuleNotFound);
  } else {
    failWithCode(kErrorBadExeFormat);
  }
  return nullptr;
}

void* PosixEnv::findExport(ModuleHandle module, const char* name) {
  // A null handle would mean RTLD_DEFAULT to dlsym: a search of everything.
  if (!module) {
    failWithCode(kErrorInvalidHandle);
    return nullptr;
  }
  if (!name) {
    failWithCode(kErrorProcNotFound);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(module, name);
  if (!symbol) failWithCode(kErrorProcNotFound);
  return symbol;
}

wstring PosixEnv::moduleDirectoryOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
    failWithCode(kErrorModuleNotFound);
    return wstring();
  }
  // The main program has no name of its own in the link map.
  std::string path;
  char resolved[PATH_MAX];
  if (map->l_name && *map->l_name) {
    if (!::realpath(map->l_name, resolved)) {
      failWithErrno(errno);
      return wstring();
    }
    path = resolved;
  } else {
    const ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0) {
      failWithErrno(errno);
      return wstring();
    }
    path.assign(resolved, static_cast<size_t>(n));
  }
  return fromUtf8(directoryOf(path));
}

}  // namespace ym::os::posix
