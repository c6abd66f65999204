// Builds without this machine's own sources: everything stays scripted.
#include "system_sources.h"

namespace ym::siblings {

ipgeo::IYmIPGeo* systemGeo() { return nullptr; }
bool startSystemGeo(const std::string&, const std::string&, std::string& whyNot) {
  whyNot = "this build has no system geolocation";
  return false;
}
std::vector<std::string> desktopDataFolders() { return {}; }
int loadDesktopApps(const std::vector<std::string>&) { return 0; }
std::optional<std::string> installFolderOf(const std::string&) { return std::nullopt; }
std::string noteExecutable(const std::string& path) { return path; }

}  // namespace ym::siblings
