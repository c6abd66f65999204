// Files: existence, deletion, moving without replacing, size.
#include <windows.h>
#include <sys/stat.h>

#include <cerrno>

#include "win32_env.h"

namespace ym::os::win32 {

bool Win32Env::pathExists(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  // True for folders too; any failed query, such as denied access, counts as absent.
  return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Env::deleteFile(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  // DeleteFileW refuses folders, which go through removeDirectory instead.
  return ::DeleteFileW(p.c_str()) != FALSE;
}

bool Win32Env::moveFile(wstring_view from, wstring_view to) {
  std::wstring f, t;
  if (!terminated(from, f) || !terminated(to, t)) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  return ::MoveFileW(f.c_str(), t.c_str()) != FALSE;
}

int64_t Win32Env::fileSize(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return -1;
  // The 64-bit variant keeps sizes beyond 2 GiB intact.
  struct _stat64 st;
  if (::_wstat64(p.c_str(), &st) != 0) {
    // The C runtime reports through errno rather than GetLastError, so the failure is passed on
    // from there. The -1 result keeps it apart from an empty file's 0.
    failWithErrno(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

}  // namespace ym::os::win32
