// Named mutexes: the system's own. Every form but the default one carries an
// explicit DACL that grants the creating account, SYSTEM and the
// administrators full access; the shared forms add an entry for Everyone
// with exactly the rights that waiting (and releasing) take. Never a null
// DACL: that would also let every account change the DACL, take the
// ownership, or hold the mutex through a handle opened for anything.
#include <windows.h>

#include <vector>

#include "object_names.h"
#include "win32_env.h"

namespace ym::os::win32 {
namespace {


class Win32NamedMutex final : public NamedMutex {
 public:
  Win32NamedMutex(HANDLE handle, bool mayRelease) : handle_(handle), mayRelease_(mayRelease) {}
  ~Win32NamedMutex() override { ::CloseHandle(handle_); }
  Win32NamedMutex(const Win32NamedMutex&) = delete;
  Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;

  WaitResult lock() override {
    switch (::WaitForSingleObject(handle_, INFINITE)) {
      case WAIT_OBJECT_0: return WaitResult::signalled;
      // The owner ended while holding it: the mutex is ours now.
      case WAIT_ABANDONED: return WaitResult::abandoned;
      default: return WaitResult::failed;
    }
  }

  bool unlock() override {
    // Windows refuses the release through a handle without
    // MUTEX_MODIFY_STATE; Wine lets it pass. Refused here on both.
    if (!mayRelease_) return failWith(ERROR_ACCESS_DENIED);
    return ::ReleaseMutex(handle_) != FALSE;
  }

 private:
  HANDLE handle_;
  bool mayRelease_;
};

// The SID of the account the process runs as, copied out of its token.
bool currentUserSid(std::vector<unsigned char>& out) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed ? needed : 1);
  const bool ok = ::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed) != FALSE;
  ::CloseHandle(token);
  if (!ok) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD length = ::GetLengthSid(sid);
  out.resize(length);
  return ::CopySid(length, out.data(), sid) != FALSE;
}

bool wellKnownSid(WELL_KNOWN_SID_TYPE type, std::vector<unsigned char>& out) {
  DWORD length = SECURITY_MAX_SID_SIZE;
  out.resize(length);
  if (!::CreateWellKnownSid(type, nullptr, out.data(), &length)) return false;
  out.resize(length);
  return true;
}

// The rights Everyone gets on a mutex of `access` (0: no entry for Everyone).
DWORD everyoneRights(MutexAccess access) {
  switch (access) {
    case MutexAccess::everyoneWaitsAndReleases: return SYNCHRONIZE | MUTEX_MODIFY_STATE;
    case MutexAccess::everyoneWaits: return SYNCHRONIZE;
    default: return 0;
  }
}

// What the creator's own handle (and an opener's) may do with a mutex of
// `access`: the shared forms ask for no more than Everyone is granted, so
// that a process of any account can open one another account made.
DWORD handleRights(MutexAccess access) {
  switch (access) {
    case MutexAccess::everyoneWaitsAndReleases: return SYNCHRONIZE | MUTEX_MODIFY_STATE;
    case MutexAccess::everyoneWaits: return SYNCHRONIZE;
    default: return MUTEX_ALL_ACCESS;
  }
}

// Everything a SECURITY_ATTRIBUTES points to, kept alive together.
class MutexSecurity {
 public:
  bool prepare(MutexAccess access) {
    if (access == MutexAccess::defaultAccess) return true;
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return false;
    if (!prepareList(everyoneRights(access))) return false;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    used_ = true;
    return true;
  }

  SECURITY_ATTRIBUTES* attributes() { return used_ ? &attributes_ : nullptr; }

 private:
  // The creator, SYSTEM and the administrators with full access, then
  // Everyone with `everyone` unless that is 0.
  bool prepareList(DWORD everyone) {
    if (!currentUserSid(sids_[0]) || !wellKnownSid(WinLocalSystemSid, sids_[1]) ||
        !wellKnownSid(WinBuiltinAdministratorsSid, sids_[2]) || !wellKnownSid(WinWorldSid, sids_[3])) {
      return false;
    }
    const int entries = everyone ? 4 : 3;
    DWORD size = sizeof(ACL);
    for (int i = 0; i < entries; ++i) {
      size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sids_[i].size());
    }
    acl_.resize((size + sizeof(DWORD) - 1) & ~(sizeof(DWORD) - 1));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)) return false;
    for (int i = 0; i < entries; ++i) {
      const DWORD rights = i == 3 ? everyone : MUTEX_ALL_ACCESS;
      if (!::AddAccessAllowedAce(acl, ACL_REVISION, rights, sids_[i].data())) return false;
    }
    return ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != FALSE;
  }

  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  std::vector<unsigned char> sids_[4];
  std::vector<unsigned char> acl_;
  bool used_ = false;
};

std::unique_ptr<NamedMutex> createWithAccess(wstring_view name, MutexAccess access) {
  const std::wstring objectName = kernelObjectName(name);
  MutexSecurity security;
  if (!security.prepare(access)) return nullptr;
  const DWORD rights = handleRights(access);
  // An existing mutex is opened with the same rights, which the shared
  // forms grant to every account.
  HANDLE handle = ::CreateMutexExW(security.attributes(), objectName.c_str(), 0, rights);
  if (!handle) return nullptr;
  return std::make_unique<Win32NamedMutex>(handle, (rights & MUTEX_MODIFY_STATE) != 0);
}

}  // namespace

std::unique_ptr<NamedMutex> Win32Env::openNamedMutex(wstring_view name, MutexRights rights) {
  const std::wstring objectName = kernelObjectName(name);
  const DWORD access = rights == MutexRights::waitAndRelease ? SYNCHRONIZE | MUTEX_MODIFY_STATE : SYNCHRONIZE;
  HANDLE handle = ::OpenMutexW(access, FALSE, objectName.c_str());
  if (!handle) return nullptr;  // ERROR_FILE_NOT_FOUND when there is none
  return std::make_unique<Win32NamedMutex>(handle, rights == MutexRights::waitAndRelease);
}

std::unique_ptr<NamedMutex> Win32Env::createNamedMutex(wstring_view name, MutexAccess access) {
  return createWithAccess(name, access);
}

// The name alone makes the lock machine-wide: the file is not needed here.
std::unique_ptr<NamedMutex> Win32Env::openFileLock(wstring_view name, wstring_view /*file*/, MutexAccess access) {
  return createWithAccess(name, access);
}

}  // namespace ym::os::win32
