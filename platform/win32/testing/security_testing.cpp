#include "security_testing.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "../object_names.h"

namespace ym::os::testing {
namespace {

std::string sidText(PSID sid) {
  LPSTR text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return std::string();
  std::string out(text);
  ::LocalFree(text);
  return out;
}

}  // namespace

bool namedMutexAccessList(wstring_view name, AccessList& out) {
  out = AccessList{};
  const std::wstring objectName = win32::kernelObjectName(name);
  HANDLE handle = ::OpenMutexW(READ_CONTROL, FALSE, objectName.c_str());
  if (!handle) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = ::GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         &dacl, nullptr, &descriptor);
  ::CloseHandle(handle);
  if (status != ERROR_SUCCESS) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL listed = nullptr;
  bool ok = ::GetSecurityDescriptorDacl(descriptor, &present, &listed, &defaulted) != FALSE;
  out.present = present != FALSE;
  out.null = out.present && listed == nullptr;
  if (ok && listed) {
    ACL_SIZE_INFORMATION size{};
    ok = ::GetAclInformation(listed, &size, sizeof size, AclSizeInformation) != FALSE;
    for (DWORD i = 0; ok && i < size.AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(listed, i, &ace)) {
        ok = false;
        break;
      }
      const auto* header = static_cast<ACE_HEADER*>(ace);
      AccessEntry entry;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entry.sid = sidText(const_cast<DWORD*>(&allowed->SidStart));
        entry.rights = allowed->Mask;
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        const auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
        entry.sid = sidText(const_cast<DWORD*>(&denied->SidStart));
        entry.kind = 1;
        entry.rights = denied->Mask;
      } else {
        entry.sid = "other";
        entry.kind = header->AceType;
      }
      out.entries.push_back(entry);
    }
  }
  ::LocalFree(descriptor);
  return ok;
}

std::string currentAccountSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed ? needed : 1);
  const bool ok = ::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed) != FALSE;
  ::CloseHandle(token);
  return ok ? sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : std::string();
}

}  // namespace ym::os::testing
