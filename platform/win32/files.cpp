// Files: existence, deletion, moving without replacing, size.
#include <windows.h>
#include <sys/stat.h>

#include <cerrno>

#include "win32_env.h"

namespace ym::os::win32 {

bool Win32Env::pathExists(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  // Folders count too, and any failed query, even denied access, reads as absent.
  return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Env::deleteFile(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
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
  struct _stat64 st;
  // _wstat64 reports failure through errno, not the system's last error.
  if (::_wstat64(p.c_str(), &st) != 0) {
    failWithErrno(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

// Returns the bytes read, fewer than size when the file ends sooner, or -1; after a failure the
// buffer may already hold part of the data.
int64_t Win32Env::readFileStart(wstring_view path, void* buffer, size_t size) {
  std::wstring p;
  if (!terminated(path, p)) return -1;
  // Shared for reading, writing and deleting: a reader here never stands in
  // the way of the database engine or of a discard.
  HANDLE file = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // Reading a pipe or console could block. The error is set after CloseHandle, which might
  // overwrite it.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  size_t done = 0;
  while (done < size) {
    // ReadFile takes a 32-bit count, so large reads go in pieces of at most 256 MiB: 600 MiB is
    // asked for as 256, 256 and 88.
    const DWORD want = static_cast<DWORD>(size - done > 0x10000000 ? 0x10000000 : size - done);
    DWORD got = 0;
    if (!::ReadFile(file, static_cast<char*>(buffer) + done, want, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      ::SetLastError(error);
      return -1;
    }
    // Success with no bytes means end of file.
    if (got == 0) break;
    done += got;
  }
  ::CloseHandle(file);
  return static_cast<int64_t>(done);
}

}  // namespace ym::os::win32
