// Builds without this machine's own sources: everything stays scripted.
#include "system_sources.h"

namespace ym::siblings {

ipgeo::IYmIPGeo* systemGeo() { return nullptr; }
bool startSystemGeo(const std::string&, const std::string&, std::string& whyNot) {
  whyNot = "this build has no system geolocation";
  return false;
}
int loadDesktopApps() { return 0; }
std::string noteExecutable(const std::string& path) { return path; }

}  // namespace ym::siblings
