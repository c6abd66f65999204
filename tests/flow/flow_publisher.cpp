// The producer, as a process of its own: publishes lists of increments in
// the shared store the add-in reads.
//   flow_publisher COUNT [COUNT...]   publishes each list in turn
// Exits 0 when every publication was accepted.
#include <cstdio>
#include <cstdlib>

#include "core_module.h"
#include "ymcore_control.h"

int main(int argc, char** argv) {
  auto publish = reinterpret_cast<decltype(&ymcore_ctl_publish)>(ymtest::coreModuleExport("ymcore_ctl_publish"));
  if (!publish) {
    std::fprintf(stderr, "flow_publisher: ymcore stand-in or ymcore_ctl_publish missing\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string text = ymtest::increments(std::atoi(argv[i]));
    if (!publish("com.tarnwick.netflow", "netflow-realtime-list-inc", text.data(), text.size())) {
      std::fprintf(stderr, "flow_publisher: publication %d refused\n", i);
      return 1;
    }
  }
  return 0;
}
