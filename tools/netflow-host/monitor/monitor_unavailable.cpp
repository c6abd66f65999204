// `netflow-host monitor` in builds without live capture.
#include "commands.h"
#include "failure.h"

namespace netflowhost {

int monitorCommand(const CommandLine&) {
  throw RunError("monitor: this build has no live capture (Linux with libbpf, clang and bpftool only)");
}

}  // namespace netflowhost
