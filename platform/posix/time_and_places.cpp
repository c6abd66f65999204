// Local time and the per-account folders.
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "errors.h"
#include "posix_env.h"

namespace ym::os::posix {
namespace {

constexpr time_t kHalfYear = 182 * 24 * 3600;

// The account's home folder: $HOME, else the password database.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  passwd record{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace

int64_t PosixEnv::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int32_t PosixEnv::timeZoneBiasMinutes() {
  // Windows' Bias leaves daylight saving out (that is DaylightBias), so the
  // offset comes from a standard-time date: now, or half a year away.
  const time_t now = ::time(nullptr);
  long offset = 0;  // a zone on permanent daylight time keeps today's offset
  for (time_t t : {now, now - kHalfYear, now + kHalfYear}) {
    tm local{};
    if (!::localtime_r(&t, &local)) continue;
    if (t == now) offset = local.tm_gmtoff;
    if (local.tm_isdst <= 0) {
      offset = local.tm_gmtoff;
      break;
    }
  }
  return static_cast<int32_t>(-offset / 60);
}

int64_t PosixEnv::localMidnightSeconds() {
  const time_t now = ::time(nullptr);
  tm local{};
  if (!::localtime_r(&now, &local)) return static_cast<int64_t>(now - now % 86400);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // tm_isdst stays as the conversion gave it, as the retention cut expects.
  return static_cast<int64_t>(::mktime(&local));
}

wstring PosixEnv::roamingAppDataFolder() {
  std::string folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') {
    folder = config;
  } else {
    const std::string home = homeFolder();
    if (home.empty()) {
      failWithCode(kErrorFileNotFound);
      return wstring();
    }
    folder = home + "/.config";
  }
  wstring wide = fromUtf8(folder);
  if (!createDirectories(wide)) return wstring();
  return wide;
}

}  // namespace ym::os::posix
