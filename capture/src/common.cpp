#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "capture/flow_source.h"
#include "privileges.h"
#include "socket_owner.h"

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

namespace {

// The effective capability set of this process (/proc/self/status).
uint64_t effectiveCapabilities() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

constexpr int kCapNetAdmin = 12;
constexpr int kCapSysPtrace = 19;
constexpr int kCapPerfmon = 38;
constexpr int kCapBpf = 39;

}  // namespace

bool hasCapability(int capability) { return (effectiveCapabilities() >> capability) & 1u; }

bool mayReadCommandNames() { return hasCapability(kCapPerfmon) || hasCapability(kCapSysAdmin); }

std::vector<std::string> missingPrivileges() {
  const uint64_t caps = effectiveCapabilities();
  auto has = [&](int cap) { return (caps >> cap) & 1u; };
  std::vector<std::string> missing;
  // CAP_SYS_ADMIN covers CAP_BPF on kernels that predate it.
  if (!has(kCapBpf) && !has(kCapSysAdmin)) {
    missing.push_back("no CAP_BPF: the BPF programs cannot load (the socket-table fallback counts TCP only)");
  }
  if (!has(kCapNetAdmin)) {
    missing.push_back("no CAP_NET_ADMIN: the BPF programs cannot attach to a cgroup and closing sockets are not heard");
  }
  if (!has(kCapPerfmon) && !has(kCapSysAdmin)) {
    missing.push_back(
        "no CAP_PERFMON: sockets carry no command name, so a process gone before its executable was read goes "
        "unnamed");
  }
  // Reading /proc/PID/exe of another user's process, and copying its
  // descriptors to find a socket's holder, are ptrace access checks.
  if (!has(kCapSysPtrace)) {
    missing.push_back(
        "no CAP_SYS_PTRACE: other users' processes cannot be named (their /proc/PID/exe and descriptors are "
        "closed)");
  }
  return missing;
}

std::string ownerLimits() {
  std::vector<std::string> reasons;
  if (!hasCapability(kCapSysPtrace)) {
    reasons.push_back("without CAP_SYS_PTRACE the sockets of other users' processes cannot be named");
  }
  // Another namespace's socket table is read from inside it; its sockets'
  // holders otherwise answer by cookie through a copy of the descriptor.
  if (!hasCapability(kCapSysAdmin) && !copiesDescriptors()) {
    reasons.push_back(
        "without CAP_SYS_ADMIN, on a kernel that cannot copy another process's descriptors (pidfd_getfd), "
        "accepted sockets in other network namespaces cannot be named");
  }
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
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
