// The fallback source: the kernel's TCP socket table, polled, with each
// socket's byte counters (tcp_info, turned into payload), plus the table's
// broadcast of destroyed sockets for the last count of those that close
// between polls. UDP has no such counters: it is not seen.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/rtnetlink.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>

#include "flow_ledger.h"
#include "privileges.h"
#include "socket_owner.h"

namespace capture {

namespace {

int64_t utcNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Connection states that carry counters: not listening, not a request,
// not time-wait (its remains have no counters).
constexpr uint32_t kCountedStates = ~((1u << 10) | (1u << 6) | (1u << 3) | (1u << 12));

struct TableRow {
  FlowEnd end;
  uint64_t inode = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t sentPackets = 0;  // segments that carried payload
  uint64_t receivedPackets = 0;
};

// TCP states (include/net/tcp_states.h) in which the peer's FIN has arrived.
constexpr uint8_t kCloseWait = 8, kLastAck = 9, kClosing = 11, kClose = 7;

// The payload a socket's counters stand for. They count sequence space:
// the acknowledged count has one for the SYN of an active open and one for
// our FIN, the received count one for the peer's FIN. What was sent once
// (sent minus retransmitted, which carry payload only) bounds the
// acknowledged payload; kernels before 4.19 report neither, and their
// acknowledged count stands as it is.
void payloadOf(const tcp_info& info, size_t given, uint8_t state, TableRow& row) {
  const size_t sentEnd = offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans;
  row.sent = info.tcpi_bytes_acked;
  if (given >= sentEnd && info.tcpi_bytes_sent >= info.tcpi_bytes_retrans) {
    row.sent = std::min<uint64_t>(row.sent, info.tcpi_bytes_sent - info.tcpi_bytes_retrans);
  }
  row.received = info.tcpi_bytes_received;
  // A destroyed socket (state close) has mostly been closed by both ends;
  // one aborted by a reset loses a byte here, never more.
  const bool finArrived = state == kCloseWait || state == kLastAck || state == kClosing || state == kClose;
  if (finArrived && row.received > 0) --row.received;
  // Segments with payload (kernels since 4.6; older ones report none).
  const size_t segmentsEnd = offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out;
  if (given >= segmentsEnd) {
    row.sentPackets = info.tcpi_data_segs_out;
    row.receivedPackets = info.tcpi_data_segs_in;
  }
}

// Reads one reply message of the table into a row; false when it has no
// counters.
bool toRow(const nlmsghdr* header, TableRow& row) {
  const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof *msg)) return false;
  row.end.cookie = static_cast<uint64_t>(msg->id.idiag_cookie[0]) | static_cast<uint64_t>(msg->id.idiag_cookie[1]) << 32;
  row.end.family = msg->idiag_family == AF_INET6 ? 6 : 4;
  row.end.protocol = IPPROTO_TCP;
  const size_t size = row.end.family == 6 ? 16 : 4;
  std::memcpy(row.end.local.data(), msg->id.idiag_src, size);
  std::memcpy(row.end.remote.data(), msg->id.idiag_dst, size);
  row.end.localPort = ntohs(msg->id.idiag_sport);
  row.end.remotePort = ntohs(msg->id.idiag_dport);
  row.inode = msg->idiag_inode;
  // An IPv4 peer of an IPv6 socket: the plain IPv4 connection.
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (row.end.family == 6 && std::memcmp(row.end.remote.data(), mapped, 12) == 0) {
    row.end.family = 4;
    std::memmove(row.end.remote.data(), row.end.remote.data() + 12, 4);
    std::memmove(row.end.local.data(), row.end.local.data() + 12, 4);
    std::memset(row.end.remote.data() + 4, 0, 12);
    std::memset(row.end.local.data() + 4, 0, 12);
  }
  int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
  auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(msg) + 1);
  for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
    if (attribute->rta_type != INET_DIAG_INFO) continue;
    tcp_info info{};
    const size_t given = std::min<size_t>(RTA_PAYLOAD(attribute), sizeof info);
    std::memcpy(&info, RTA_DATA(attribute), given);
    payloadOf(info, given, msg->idiag_state, row);
    return true;
  }
  return false;
}

bool dumpTable(int fd, int family, std::vector<TableRow>& rows) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = kCountedStates;
  message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return false;
  alignas(nlmsghdr) static thread_local char reply[65536];
  for (;;) {
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    if (got <= 0) return false;
    auto* h = reinterpret_cast<nlmsghdr*>(reply);
    for (int left = static_cast<int>(got); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      TableRow row;
      if (toRow(h, row)) rows.push_back(row);
    }
  }
}

// Whether `destroyed` hears a socket's destruction: a loopback connection
// of this process's own is made and closed, and its broadcast waited for
// (briefly). What it hears is drained, so that no read counts the probe.
bool hearsClosingSockets(int destroyed) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool connected = false;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const int accepted = accept(listener, nullptr, nullptr);
      if (accepted >= 0) close(accepted);
      connected = true;
    }
    if (client >= 0) close(client);
  }
  close(listener);
  if (!connected) return false;
  bool heard = false;
  alignas(nlmsghdr) char buffer[8192];
  pollfd wait{destroyed, POLLIN, 0};
  // The broadcast follows the last reference's release, which can trail the
  // close a little; nothing more within half a second means none.
  // Other sockets of the namespace close meanwhile too: only the probe's
  // own port counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    if (poll(&wait, 1, 50) <= 0) continue;
    const ssize_t got = recv(destroyed, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) continue;
    auto* h = reinterpret_cast<nlmsghdr*>(buffer);
    for (int left = static_cast<int>(got); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (msg->id.idiag_sport == address.sin_port || msg->id.idiag_dport == address.sin_port) heard = true;
    }
  }
  return heard;
}

// One namespace: a socket for the polls and one that hears destructions.
struct Namespace {
  int poll = -1;
  int destroyed = -1;
  ~Namespace() {
    if (poll >= 0) close(poll);
    if (destroyed >= 0) close(destroyed);
  }
};

class SockDiagSource final : public FlowSource {
 public:
  explicit SockDiagSource(std::string cgroup) : cgroup_(std::move(cgroup)) {}

  std::string attributionLimits() const override { return ownerLimits(); }
  SourceKind kind() const override { return SourceKind::sockdiag; }
  std::string limits() const override {
    return "socket polling counts TCP only: UDP traffic is not recorded" + (warning_.empty() ? "" : "; " + warning_);
  }
  size_t tracked() const override { return ledger_.size(); }

  // False when not even this process's own table can be read.
  bool start(std::string& whyNot) {
    std::vector<TableRow> rows;
    auto own = open("/proc/self/ns/net");
    if (!own || !dumpTable(own->poll, AF_INET, rows)) {
      whyNot = std::string("cannot read the socket table: ") + std::strerror(errno);
      return false;
    }
    const char* missed =
        ": connections shorter than an interval may be missed, and the last bytes of a socket that closes between "
        "polls are lost";
    if (own->destroyed < 0) {
      warning_ = std::string("cannot hear closing sockets (needs CAP_NET_ADMIN)") + missed;
    } else if (!hearsClosingSockets(own->destroyed)) {
      warning_ = std::string("this kernel broadcasts no closing sockets") + missed;
    }
    // Another namespace's table is read from inside it.
    if (!hasCapability(kCapSysAdmin)) {
      warning_ += std::string(warning_.empty() ? "" : "; ") +
                  "without CAP_SYS_ADMIN the socket tables of other network namespaces cannot be read: their TCP "
                  "traffic is not recorded";
    }
    return true;
  }

  // Owners are looked up in the same read that sees the bytes; nothing
  // waits for a later one, whatever the kind.
  std::vector<FlowDelta> read(ReadKind) override {
    const int64_t now = utcNowMs();
    const std::vector<uint32_t> pids = watchedProcesses(cgroup_);
    refreshNamespaces(pids);
    std::vector<TableRow> rows;
    for (auto& [inode, ns] : namespaces_) {
      // Destroyed first: their final counts, before the poll misses them.
      drainDestroyed(ns->destroyed, rows);
      dumpTable(ns->poll, AF_INET, rows);
      dumpTable(ns->poll, AF_INET6, rows);
    }
    // Only this cgroup's sockets: those its processes hold, or held.
    std::set<uint64_t> unknown;
    for (const TableRow& row : rows) {
      if (!owners_.count(row.end.cookie)) unknown.insert(row.inode);
    }
    std::map<uint64_t, uint32_t> holders;
    if (!unknown.empty()) holders = socketHolders(pids);
    std::vector<FlowDelta> deltas;
    std::set<uint64_t> present;
    for (const TableRow& row : rows) {
      auto known = owners_.find(row.end.cookie);
      if (known == owners_.end()) {
        auto holder = holders.find(row.inode);
        // Not held by a watched process: not ours to count (and kept so,
        // so that it is not looked for again).
        Owner owner;
        if (holder != holders.end()) {
          owner.pid = holder->second;
          owner.executable = executableOf(owner.pid);
        } else {
          owner.ignored = true;
        }
        known = owners_.emplace(row.end.cookie, owner).first;
      }
      present.insert(row.end.cookie);
      if (known->second.ignored) continue;
      const FlowLedger::Change change =
          ledger_.update(row.end, {row.sent, row.received, row.sentPackets, row.receivedPackets}, now);
      if (change.sent == 0 && change.received == 0) continue;
      FlowDelta delta;
      delta.end = row.end;
      delta.sent = change.sent;
      delta.received = change.received;
      delta.sentPackets = change.sentPackets;
      delta.receivedPackets = change.receivedPackets;
      delta.firstSeenMs = change.firstSeenMs;
      delta.pid = known->second.pid;
      delta.executable = known->second.executable;
      deltas.push_back(std::move(delta));
    }
    // Sockets no longer in any table are gone: forget them.
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (!present.count(it->first)) it = owners_.erase(it);
      else ++it;
    }
    for (auto it = ends_.begin(); it != ends_.end();) {
      if (!present.count(it->cookie)) {
        ledger_.forget(*it);
        it = ends_.erase(it);
      } else {
        ++it;
      }
    }
    for (const TableRow& row : rows) {
      if (owners_.count(row.end.cookie) && !owners_[row.end.cookie].ignored) ends_.insert(row.end);
    }
    return deltas;
  }

 private:
  struct Owner {
    uint32_t pid = 0;
    std::string executable;
    bool ignored = false;
  };

  std::unique_ptr<Namespace> open(const std::string& path) {
    auto ns = std::make_unique<Namespace>();
    ns->poll = diagSocketIn(path);
    if (ns->poll < 0) return nullptr;
    timeval wait{1, 0};
    setsockopt(ns->poll, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ns->destroyed = diagSocketIn(path);
    if (ns->destroyed >= 0) {
      sockaddr_nl groups{};
      groups.nl_family = AF_NETLINK;
      groups.nl_groups = (1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1));
      const int bigger = 4 << 20;
      setsockopt(ns->destroyed, SOL_SOCKET, SO_RCVBUF, &bigger, sizeof bigger);
      if (bind(ns->destroyed, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        close(ns->destroyed);
        ns->destroyed = -1;
      }
    }
    return ns;
  }

  // Namespaces of the watched processes; those none of them uses any more
  // are let go (an open socket would keep them alive).
  void refreshNamespaces(const std::vector<uint32_t>& pids) {
    std::set<uint64_t> wanted;
    for (const std::string& path : namespacesOf(pids)) {
      const uint64_t inode = namespaceInode(path);
      wanted.insert(inode);
      if (!namespaces_.count(inode)) {
        if (auto ns = open(path)) namespaces_.emplace(inode, std::move(ns));
      }
    }
    for (auto it = namespaces_.begin(); it != namespaces_.end();) {
      if (!wanted.count(it->first)) it = namespaces_.erase(it);
      else ++it;
    }
  }

  static void drainDestroyed(int fd, std::vector<TableRow>& rows) {
    if (fd < 0) return;
    alignas(nlmsghdr) static thread_local char buffer[65536];
    for (;;) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) return;
      auto* h = reinterpret_cast<nlmsghdr*>(buffer);
      for (int left = static_cast<int>(got); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        TableRow row;
        if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && toRow(h, row)) rows.push_back(row);
      }
    }
  }

  std::string cgroup_;
  std::string warning_;
  std::map<uint64_t, std::unique_ptr<Namespace>> namespaces_;  // by namespace inode
  std::map<uint64_t, Owner> owners_;                            // by cookie
  std::set<FlowEnd> ends_;
  FlowLedger ledger_{false};  // a socket's counters only grow
};

}  // namespace

std::unique_ptr<FlowSource> openSockDiagSource(const SourceOptions& options, std::string& whyNot) {
  auto source = std::make_unique<SockDiagSource>(options.cgroup);
  if (!source->start(whyNot)) return nullptr;
  return source;
}

}  // namespace capture
