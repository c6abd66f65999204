// The control functions of the system sources.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "system_sources.h"
#include "ymapps_control.h"

namespace {
// Cuts the text to fit and always terminates it: "firefox" with a capacity of 4 gives "fir". The
// cut counts bytes and may split a UTF-8 character.
void copyOut(const std::string& text, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}
}  // namespace

extern "C" {

int32_t ymapps_ctl_useSystemApps() { return ym::siblings::loadDesktopApps(ym::siblings::desktopDataFolders()); }

int32_t ymapps_ctl_systemAppFolders(char* folders, int32_t capacity) {
  std::string joined;
  for (const std::string& folder : ym::siblings::desktopDataFolders()) joined += folder + "\n";
  copyOut(joined, folders, capacity);
  return static_cast<int32_t>(joined.size());
}

int32_t ymapps_ctl_useSystemAppsFrom(const char* const* dataFolders, int32_t count) {
  std::vector<std::string> folders;
  for (int32_t i = 0; dataFolders && i < count; ++i) {
    if (dataFolders[i] && *dataFolders[i]) folders.emplace_back(dataFolders[i]);
  }
  return ym::siblings::loadDesktopApps(folders);
}

int32_t ymapps_ctl_useSystemGeo(const char* databasePath, const char* isoCodesFolder, char* whyNot, int32_t capacity) {
  std::string reason;
  // Tested first so that a null path never reaches the std::string parameter.
  const bool on = databasePath &&
                  ym::siblings::startSystemGeo(databasePath, isoCodesFolder ? isoCodesFolder : "/usr/share/iso-codes", reason);
  if (!databasePath) reason = "no database given";
  // Success writes an empty text, so the caller's buffer holds no stale reason.
  copyOut(on ? std::string() : reason, whyNot, capacity);
  return on ? 1 : 0;
}

int32_t ymapps_ctl_noteExecutable(const char* path, char* id, int32_t capacity) {
  const std::string answer = path ? ym::siblings::noteExecutable(path) : std::string();
  copyOut(answer, id, capacity);
  // The full length, not the copied one: a result of capacity or more tells the caller that the id
  // was cut.
  return static_cast<int32_t>(answer.size());
}

}  // extern "C"
