// Folders: listing, creation, removal, identity and who may write.
#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "win32_env.h"

namespace ym::os::win32 {
namespace {

struct FindCloser {
  void operator()(HANDLE h) const { ::FindClose(h); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Rights that let an account change a file's contents or who may.
constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER | DELETE;

bool isTrustedSid(PSID sid, PSID owner) {
  if (owner && ::EqualSid(sid, owner)) return true;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
    if (::IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

}  // namespace

bool Win32Env::listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) {
  std::wstring pattern;
  if (!terminated(folder, pattern)) return false;
  // The product's own pattern: the doubled backslash is what it has always
  // searched, and the system reads it as one.
  pattern += L"\\\\*";
  WIN32_FIND_DATAW data;
  FindHandle find(::FindFirstFileW(pattern.c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return false;
  }
  do {
    DirEntry entry{data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0};
    if (!entry.isDirectory) entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    onEntry(entry);
  } while (::FindNextFileW(find.get(), &data));
  return true;
}

bool Win32Env::removeDirectory(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  return ::RemoveDirectoryW(p.c_str()) != FALSE;
}

bool Win32Env::createDirectories(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
  // Every prefix that ends before a separator, then the whole path; a
  // prefix that exists or cannot be made (a drive, a share) is left to the
  // final check.
  DWORD lastFailure = ERROR_PATH_NOT_FOUND;
  for (size_t end = 1; end <= p.size(); ++end) {
    if (end < p.size() && !isSeparator(p[end])) continue;
    const std::wstring prefix = p.substr(0, end);
    if (prefix.back() == L':' || isSeparator(prefix.back())) continue;
    if (!::CreateDirectoryW(prefix.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      lastFailure = ::GetLastError();
    }
  }
  if (isFolder(p)) return true;
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return failWith(attributes == INVALID_FILE_ATTRIBUTES ? lastFailure : ERROR_ALREADY_EXISTS);
}

bool Win32Env::folderIdentity(wstring_view path, FolderIdentity& out) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  // Backup semantics let CreateFileW open a folder.
  HANDLE handle = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != FALSE;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return failWith(error);
  out.volume = info.dwVolumeSerialNumber;
  out.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool Win32Env::writableByOthers(wstring_view path) {
  std::wstring p;
  if (!terminated(path, p)) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD r = ::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                          &dacl, nullptr, &descriptor);
  if (r != ERROR_SUCCESS) return failWith(r);
  bool others = dacl == nullptr;  // a null DACL lets everyone in
  for (DWORD i = 0; !others && dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    others = !isTrustedSid(reinterpret_cast<PSID>(&allowed->SidStart), owner);
  }
  ::LocalFree(descriptor);
  return others;
}

}  // namespace ym::os::win32
