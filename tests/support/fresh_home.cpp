#include "fresh_home.h"

#include "fresh_folder.h"
#include "ymcore_control.h"

namespace ymtest {

std::filesystem::path freshStandInHome(const std::string& prefix) {
  const std::filesystem::path home = freshFolder(prefix);
  ymcore_ctl_set_home(home.u8string().c_str());
  return home;
}

}  // namespace ymtest
