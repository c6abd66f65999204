#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "capture/flow_source.h"

namespace capture {

std::optional<std::string> cgroupV2Root() {
  // Fields: id parent major:minor root mount-point options... - type source
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    if (type != "cgroup2") continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parent, device, root, mountPoint;
    head >> id >> parent >> device >> root >> mountPoint;
    if (root != "/") continue;  // a bind mount of a subtree is not the root
    return mountPoint;
  }
  return std::nullopt;
}

std::string addressText(uint8_t family, const std::array<uint8_t, 16>& address) {
  char text[INET6_ADDRSTRLEN] = {};
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (family == 6 && std::equal(mapped, mapped + 12, address.begin())) {
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  } else if (family == 6) {
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
  } else {
    inet_ntop(AF_INET, address.data(), text, sizeof text);
  }
  return text;
}

}  // namespace capture
