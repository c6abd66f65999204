#include "fresh_home.h"

#include <random>

#include "ymcore_control.h"

namespace ymtest {

std::filesystem::path freshStandInHome(const std::string& prefix) {
  std::random_device random;
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     (prefix + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(home);
  ymcore_ctl_set_home(home.u8string().c_str());
  return home;
}

}  // namespace ymtest
