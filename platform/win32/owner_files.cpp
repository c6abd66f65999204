// Owner-only files and bounded reads of regular files. A new file takes the
// access list its folder hands down, which is what keeps an account's
// folders its own on Windows.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <vector>

#include "win32_env.h"
#include "ym/platform/bounded_read.h"
#include "ym/platform/owner_only_file.h"

namespace ym::os {

bool prepareOwnerOnlyFile(wstring_view path) {
  std::wstring p;
  if (!win32::terminated(path, p)) return false;
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return win32::failWith(ERROR_INVALID_PARAMETER);
  }
  const HANDLE file = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  return disk || win32::failWith(ERROR_INVALID_PARAMETER);
}

namespace {

// The SID of one token information class that holds a SID first (the
// token's user, or the owner it gives new objects), copied.
bool tokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& out) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token, kind, buffer.data(), size, &size)) return false;
  // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
  PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  const DWORD length = ::GetLengthSid(sid);
  out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + length);
  return true;
}

}  // namespace

bool ownedByCaller(wstring_view path) {
  std::wstring p;
  if (!win32::terminated(path, p)) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD r = ::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                          nullptr, nullptr, &descriptor);
  if (r != ERROR_SUCCESS) return win32::failWith(r);
  HANDLE token = nullptr;
  bool ours = false;
  if (owner && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      std::vector<BYTE> sid;
      if (tokenSid(token, kind, sid) && ::EqualSid(owner, sid.data())) ours = true;
    }
    ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  return ours || win32::failWith(ERROR_ACCESS_DENIED);
}

BoundedRead readRegularFile(wstring_view path, size_t limit, std::string& out) {
  out.clear();
  std::wstring p;
  if (!win32::terminated(path, p)) return BoundedRead::failed;
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return BoundedRead::notRegular;
  }
  const HANDLE file = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return BoundedRead::failed;
  // A pipe or a console would make ReadFile wait.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return BoundedRead::notRegular;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) {
    ::CloseHandle(file);
    return BoundedRead::failed;
  }
  if (static_cast<uint64_t>(size.QuadPart) > limit) {
    ::CloseHandle(file);
    return BoundedRead::tooLarge;
  }
  std::string text(static_cast<size_t>(size.QuadPart) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > limit) break;
      text.resize(std::min(limit + 1, text.size() + 64 * 1024));
    }
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(text.size() - got, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(file, &text[got], ask, &n, nullptr)) {
      ::CloseHandle(file);
      return BoundedRead::failed;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(file);
  if (got > limit) return BoundedRead::tooLarge;
  text.resize(got);
  out = std::move(text);
  return BoundedRead::read;
}

}  // namespace ym::os
