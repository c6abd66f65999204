// Folders: listing, links, creation, removal, identity and who may write.
#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <utility>

#include "reparse_points.h"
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

DirEntry entryOf(const WIN32_FIND_DATAW& data) {
  DirEntry entry{data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0};
  if (!entry.isDirectory) entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The find data carries the reparse tag in dwReserved0.
  entry.isLink = isLinkEntry(data.dwFileAttributes, data.dwReserved0);
  return entry;
}

// The path without separators after its last component, for calls about
// the entry itself; false (with the error set) for an empty path, one with a
// NUL, or one with wildcards, which the find functions would read as a
// pattern.
bool entryPath(wstring_view path, std::wstring& out) {
  if (!terminated(path, out)) return false;
  if (out.find_first_of(L"*?") != std::wstring::npos) return failWith(ERROR_INVALID_NAME);
  while (out.size() > 1 && isSeparator(out.back()) && out[out.size() - 2] != L':') out.pop_back();
  return true;
}

// The entry itself as its folder's listing shows it: without a wildcard,
// FindFirstFileW reports the last component without following it, under
// the name the file system keeps.
bool findEntry(const std::wstring& path, WIN32_FIND_DATAW& data) {
  HANDLE find = ::FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return true;
}

bool oneEntryName(wstring_view name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:*?") == wstring_view::npos &&
         name.find(L'\0') == wstring_view::npos;
}

// Removes a link as itself: a link to a folder is a folder entry of its own
// and goes with RemoveDirectoryW, which never enters it.
bool removeLinkAt(const std::wstring& path, const DirEntry& entry) {
  return entry.isDirectory ? ::RemoveDirectoryW(path.c_str()) != FALSE : ::DeleteFileW(path.c_str()) != FALSE;
}

bool listPattern(const std::wstring& folder, const std::function<void(const DirEntry&)>& onEntry) {
  // The product's own pattern: the doubled backslash is what it has always
  // searched, and the system reads it as one.
  const std::wstring pattern = folder + L"\\\\*";
  WIN32_FIND_DATAW data;
  FindHandle find(::FindFirstFileW(pattern.c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    return false;
  }
  do {
    onEntry(entryOf(data));
  } while (::FindNextFileW(find.get(), &data));
  return true;
}

// The folder is opened as itself (a link would be opened as the link) and
// held without delete sharing: while the handle lives nobody can rename the
// folder or remove it and put a link in its place, nor rename a folder above
// it, so every path through it reaches this very folder.
class Win32HeldFolder final : public HeldFolder {
 public:
  Win32HeldFolder(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~Win32HeldFolder() override { ::CloseHandle(handle_); }
  Win32HeldFolder(const Win32HeldFolder&) = delete;
  Win32HeldFolder& operator=(const Win32HeldFolder&) = delete;

  bool list(const std::function<void(const DirEntry&)>& onEntry) override { return listPattern(path_, onEntry); }

  bool removeEntry(wstring_view name) override {
    if (!oneEntryName(name)) return failWith(ERROR_INVALID_NAME);
    const std::wstring path = path_ + L"\\" + std::wstring(name);
    WIN32_FIND_DATAW data;
    if (!findEntry(path, data)) return false;
    const DirEntry entry = entryOf(data);
    if (entry.isLink) return removeLinkAt(path, entry);
    if (entry.isDirectory) return failWith(ERROR_ACCESS_DENIED);
    return ::DeleteFileW(path.c_str()) != FALSE;
  }

 private:
  HANDLE handle_;
  std::wstring path_;
};

}  // namespace

bool isLinkEntry(uint32_t attributes, uint32_t reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

bool Win32Env::listDirectory(wstring_view folder, const std::function<void(const DirEntry&)>& onEntry) {
  std::wstring p;
  if (!terminated(folder, p)) return false;
  return listPattern(p, onEntry);
}

bool Win32Env::describeEntry(wstring_view path, DirEntry& out) {
  std::wstring p;
  WIN32_FIND_DATAW data;
  if (!entryPath(path, p) || !findEntry(p, data)) return false;
  out = entryOf(data);
  return true;
}

bool Win32Env::storedName(wstring_view path, wstring& out) {
  std::wstring p;
  WIN32_FIND_DATAW data;
  if (!entryPath(path, p) || !findEntry(p, data)) return false;
  out = data.cFileName;
  return true;
}

bool Win32Env::removeLink(wstring_view path) {
  std::wstring p;
  WIN32_FIND_DATAW data;
  if (!entryPath(path, p) || !findEntry(p, data)) return false;
  const DirEntry entry = entryOf(data);
  if (!entry.isLink) return failWith(ERROR_NOT_A_REPARSE_POINT);
  return removeLinkAt(p, entry);
}

std::unique_ptr<HeldFolder> Win32Env::holdFolder(wstring_view path) {
  std::wstring p;
  if (!entryPath(path, p)) return nullptr;
  HANDLE handle = ::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Held, the entry can no longer change under us: now see what it is.
  WIN32_FIND_DATAW data;
  if (!findEntry(p, data)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    failWith(error);
    return nullptr;
  }
  const DirEntry entry = entryOf(data);
  if (entry.isLink || !entry.isDirectory) {
    ::CloseHandle(handle);
    failWith(entry.isLink ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
    return nullptr;
  }
  return std::make_unique<Win32HeldFolder>(handle, std::move(p));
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
