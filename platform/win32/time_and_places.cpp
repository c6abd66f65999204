// Local time and the per-account folders.
#include <windows.h>
#include <shlobj.h>

#include "win32_env.h"

namespace ym::os::win32 {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

}  // namespace

int64_t Win32Env::nowMs() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t ticks = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - kUnixEpochInFileTime) / 10000;
}

int32_t Win32Env::timeZoneBiasMinutes() {
  TIME_ZONE_INFORMATION zone{};
  if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
  // Bias alone: daylight saving is DaylightBias, left out here.
  return static_cast<int32_t>(zone.Bias);
}

int64_t Win32Env::localMidnightSeconds() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  local.wHour = local.wMinute = local.wSecond = local.wMilliseconds = 0;
  SYSTEMTIME utc;
  FILETIME file;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &file)) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const int64_t seconds = ((int64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) - kUnixEpochInFileTime) / 10000000;
    return seconds - seconds % 86400;
  }
  const int64_t ticks = int64_t(file.dwHighDateTime) << 32 | file.dwLowDateTime;
  return (ticks - kUnixEpochInFileTime) / 10000000;
}

wstring Win32Env::roamingAppDataFolder() {
  // The account's own folder, as the system keeps it: no variable of the
  // process moves what the add-in measures.
  wchar_t folder[MAX_PATH];
  const HRESULT r = ::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
  if (FAILED(r)) {
    failWith(HRESULT_FACILITY(r) == FACILITY_WIN32 ? HRESULT_CODE(r) : ERROR_FILE_NOT_FOUND);
    return wstring();
  }
  return wstring(folder);
}

}  // namespace ym::os::win32
