#include "process/product_home.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>

#include "failure.h"
#include "process/process_variables.h"
#include "ym/platform/env.h"
#include "ym/platform/owner_only_file.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

constexpr char kLogLimitVariable[] = "NETFLOW_HOST_LOG_LIMIT";
constexpr uint32_t kKeptLogFiles = 1;  // product.log.1

// The log file's bound from NETFLOW_HOST_LOG_LIMIT: bytes, or with K, M or G
// (1024-based); none when the variable is not set (the base library's own
// default then holds). 0 means no bound.
std::optional<uint64_t> logFileLimit() {
  const char* text = std::getenv(kLogLimitVariable);
  if (!text) return std::nullopt;
  const std::string value = text;
  size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
  const std::string unit = value.substr(digits);
  int shift = -1;
  if (unit.empty()) shift = 0;
  if (unit == "K" || unit == "k") shift = 10;
  if (unit == "M" || unit == "m") shift = 20;
  if (unit == "G" || unit == "g") shift = 30;
  if (digits == 0 || digits > 10 || shift < 0) {
    throw UsageError(std::string(kLogLimitVariable) + "=\"" + value +
                     "\": give the log file's size in bytes, or with K, M or G (32M)");
  }
  return std::stoull(value.substr(0, digits)) << shift;
}

}  // namespace

fs::path hostFolder(const fs::path& home) { return home / "netflow-host"; }

fs::path roamingFolder(const fs::path& home) { return home / ".config"; }

// An empty variable name means the platform has no variable that moves this folder.
bool addinFindsRoamingFolderInHome() { return !ym::os::roamingFolderVariable().empty(); }

bool createOwnFolders(const fs::path& folder) {
  return ym::os::env().createDirectories(ym::os::fromUtf8(folder.u8string()));
}

bool prepareOwnFile(const fs::path& file) { return ym::os::prepareOwnerOnlyFile(ym::os::fromUtf8(file.u8string())); }

void enterProductHome(const ProductHome& where) {
  if (!where.readOnly) {
    createOwnFolders(where.home);
    createOwnFolders(roamingFolder(where.home));
    createOwnFolders(hostFolder(where.home));
  }
  if (!fs::is_directory(where.home)) throw RunError(where.home.u8string() + ": cannot create the home folder");

  // HOME and XDG_CONFIG_HOME on POSIX. On Windows USERPROFILE only: the
  // roaming folder is the account's own there, which nothing in a process
  // moves, so the applications' "%appdata%" is resolved before the add-in
  // sees it (see scene.h).
  const std::string homeVariable = ym::os::toUtf8(ym::os::homeVariable());
  if (!setProcessVariable(homeVariable, where.home.u8string())) {
    throw RunError("cannot point " + homeVariable + " at " + where.home.u8string());
  }
  if (addinFindsRoamingFolderInHome()) {
    const std::string roamingVariable = ym::os::toUtf8(ym::os::roamingFolderVariable());
    if (!setProcessVariable(roamingVariable, roamingFolder(where.home).u8string())) {
      throw RunError("cannot point " + roamingVariable + " at " + roamingFolder(where.home).u8string());
    }
  }
  ymcore_ctl_set_home(where.home.u8string().c_str());
  ymcore_ctl_set_seed(where.seed.c_str());
  if (where.readOnly) return;
  const fs::path log = where.home / "product.log";
  if (auto limit = logFileLimit()) ymcore_ctl_set_log_rotation(*limit, kKeptLogFiles);
  if (!ymcore_ctl_set_log_file(log.u8string().c_str())) throw RunError(log.u8string() + ": cannot open the log file");
  const fs::path settings = where.home / "settings.json";
  if (!ymconfig_ctl_setStorePath(settings.u8string().c_str())) {
    throw RunError(settings.u8string() + ": the settings store cannot be read");
  }
  const fs::path events = where.home / "events";
  if (!ymevents_ctl_setFolder(events.u8string().c_str())) throw RunError(events.u8string() + ": cannot create the event folder");
}

// Null detaches each store from its path; call it before deleting the home.
void leaveProductHome() {
  ymcore_ctl_set_log_file(nullptr);
  ymevents_ctl_setFolder(nullptr);
  ymconfig_ctl_setStorePath(nullptr);
}

fs::path makeTemporaryHome(const std::string& prefix) {
  std::random_device random;
  std::mt19937_64 mix(random() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / (prefix + "-" + std::to_string(mix() % 1000000000000ull));
    std::error_code ec;
    if (!fs::create_directory(candidate, ec)) continue;
    // The umask may have left it open to others for a moment: what got in
    // meanwhile makes it another's.
    fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!ec && fs::is_empty(candidate, ec) && !ec) return candidate;
  }
  throw RunError("cannot create a folder under " + fs::temp_directory_path().u8string());
}

fs::path absoluteFolder(const std::string& text) {
  std::error_code ec;
  fs::path path = fs::absolute(fs::u8path(text), ec);
  // Only a working folder that is gone makes a non-empty path fail here.
  if (ec) throw RunError("cannot use \"" + text + "\" as a folder: " + ec.message());
  return path.lexically_normal();
}

}  // namespace netflowhost
