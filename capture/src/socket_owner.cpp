#include "socket_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace capture {

namespace fs = std::filesystem;

namespace {

// cgroup.procs lists only a group's direct members, so the walk recurses into child folders. A pid
// met twice, say because it moved between groups during the walk, collapses in the set.
void addProcsOf(const fs::path& folder, std::set<uint32_t>& into) {
  std::ifstream in(folder / "cgroup.procs");
  uint32_t pid = 0;
  while (in >> pid) into.insert(pid);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // is_directory follows links, so the separate symlink test keeps the recursion inside the
    // tree.
    if (it->is_directory(error) && !it->is_symlink(error)) addProcsOf(it->path(), into);
  }
}

// One exact request to the socket table of the calling thread's namespace.
std::optional<SocketIdentity> askTable(const FlowEnd& end, bool localIsSource) {
  // A netlink socket belongs to the network namespace its creating thread is in at this moment, so
  // any setns must come before this call.
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without NLM_F_DUMP the kernel looks up one socket instead of listing the table.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& r = message.request;
  r.sdiag_family = end.family == 6 ? AF_INET6 : AF_INET;
  r.sdiag_protocol = end.protocol;
  r.idiag_states = ~0u;
  const auto& source = localIsSource ? end.local : end.remote;
  const auto& destination = localIsSource ? end.remote : end.local;
  const uint16_t sourcePort = localIsSource ? end.localPort : end.remotePort;
  const uint16_t destinationPort = localIsSource ? end.remotePort : end.localPort;
  r.id.idiag_sport = htons(sourcePort);
  r.id.idiag_dport = htons(destinationPort);
  // IPv4 fills only the first 4 of the 16 bytes; the rest stay zero from the initialiser.
  std::memcpy(r.id.idiag_src, source.data(), end.family == 6 ? 16 : 4);
  std::memcpy(r.id.idiag_dst, destination.data(), end.family == 6 ? 16 : 4);
  // The low half goes first: cookie 0x0000000500000007 becomes {7, 5}. The kernel refuses a socket
  // whose cookie differs, so a later socket on the same addresses is not mistaken for this one.
  r.id.idiag_cookie[0] = static_cast<uint32_t>(end.cookie);
  r.id.idiag_cookie[1] = static_cast<uint32_t>(end.cookie >> 32);
  // Bounds the recv below to one second; on expiry it returns -1 and the result stays empty.
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<SocketIdentity> found;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char reply[8192];
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    if (got > 0) {
      auto* h = reinterpret_cast<nlmsghdr*>(reply);
      for (int left = static_cast<int>(got); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        // When no socket matches, the kernel answers with an error message of another type, which
        // ends here with nothing found.
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        found = SocketIdentity{msg->idiag_inode, msg->idiag_uid};
        break;
      }
    }
  }
  close(fd);
  return found;
}

std::optional<SocketIdentity> askBothWays(const FlowEnd& end) {
  // TCP takes the local end as the source; UDP's exact lookup takes the
  // peer as the packet's source. Try the usual order first, then the other.
  const bool first = end.protocol != IPPROTO_UDP;
  // Each try can wait a second for its reply, so an unanswered flow may hold the caller for about
  // two.
  if (auto found = askTable(end, first)) return found;
  return askTable(end, !first);
}

}  // namespace

std::vector<uint32_t> watchedProcesses(const std::string& cgroup) {
  std::set<uint32_t> pids;
  if (!cgroup.empty()) {
    addProcsOf(fs::path(cgroup), pids);
  } else {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Keeps "1234" and drops "self" or "net"; only all-digit names are processes.
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        pids.insert(static_cast<uint32_t>(std::stoul(name)));
      }
    }
  }
  return {pids.begin(), pids.end()};
}

// stat follows the link, so the inode is that of the namespace itself and is equal for processes
// that share it.
uint64_t namespaceInode(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

std::vector<std::string> namespacesOf(const std::vector<uint32_t>& pids) {
  std::vector<std::string> paths{"/proc/self/ns/net"};
  std::set<uint64_t> seen{namespaceInode(paths.front())};
  for (uint32_t pid : pids) {
    std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const uint64_t inode = namespaceInode(path);
    // Zero means the process is gone or unreadable. If pids 10 and 11 share our namespace and 12
    // and 13 share another, only /proc/12/ns/net is added.
    if (inode != 0 && seen.insert(inode).second) paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<SocketIdentity> identifySocket(const FlowEnd& end, const std::string& namespacePath) {
  if (namespacePath.empty() || namespacePath == "/proc/self/ns/net") return askBothWays(end);
  // Entering a namespace changes only the calling thread: a thread of its
  // own enters, asks and ends.
  std::optional<SocketIdentity> found;
  // Capturing by reference is sound because join runs before the locals go out of scope.
  std::thread visitor([&] {
    const int ns = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    if (setns(ns, CLONE_NEWNET) == 0) found = askBothWays(end);
    close(ns);
  });
  visitor.join();
  return found;
}

int diagSocketIn(const std::string& namespacePath) {
  if (namespacePath.empty() || namespacePath == "/proc/self/ns/net") {
    return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  }
  int made = -1;
  std::thread visitor([&] {
    const int ns = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    // The descriptor stays tied to the entered namespace after this thread ends; the caller owns
    // it and must close it.
    if (setns(ns, CLONE_NEWNET) == 0) made = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    close(ns);
  });
  visitor.join();
  return made;
}

std::map<uint64_t, uint32_t> socketHolders(const std::vector<uint32_t>& pids) {
  std::map<uint64_t, uint32_t> holders;
  char target[64];
  for (uint32_t pid : pids) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = folder + "/" + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      // The prefix takes 8 characters and the shortest full link, such as "socket:[5]", has 10.
      // readlink adds no terminator, hence the explicit one below.
      if (n <= 9 || std::memcmp(target, "socket:[", 8) != 0) continue;
      target[n] = '\0';
      // strtoull stops at the bracket, so "socket:[48213]" yields 48213. emplace keeps the first
      // entry, so a socket shared after a fork goes to the earliest pid in the list.
      holders.emplace(std::strtoull(target + 8, nullptr, 10), pid);
    }
    closedir(dir);
  }
  return holders;
}

std::optional<uint32_t> socketHolder(uint64_t inode, const std::vector<uint32_t>& pids) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  char target[64];
  for (uint32_t pid : pids) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = folder + "/" + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      // Comparing lengths first keeps memcmp within both texts and rules out partial matches.
      if (n > 0 && static_cast<size_t>(n) == wanted.size() && std::memcmp(target, wanted.data(), n) == 0) {
        found = true;
        break;
      }
    }
    // The loop breaks rather than returns so that the folder is closed on a match too.
    closedir(dir);
    if (found) return pid;
  }
  return std::nullopt;
}

namespace {

int openPidfd(uint32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

int copyDescriptor(int pidfd, int fd) { return static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0)); }

}  // namespace

bool copiesDescriptors() {
  static const bool answer = [] {
    const int self = openPidfd(static_cast<uint32_t>(getpid()));
    if (self < 0) return false;
    const int copy = copyDescriptor(self, self);
    close(self);
    if (copy < 0) return false;
    close(copy);
    return true;
  }();
  return answer;
}

std::map<uint64_t, uint32_t> cookieHolders(const std::vector<uint32_t>& pids) {
  std::map<uint64_t, uint32_t> holders;
  if (!copiesDescriptors()) return holders;
  for (uint32_t pid : pids) {
    // Another account's /proc/PID/fd cannot be listed without CAP_DAC_READ_SEARCH,
    // but its table size is public: every slot is tried.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    int slots = 0;
    while (std::getline(status, line)) {
      if (line.rfind("FDSize:", 0) == 0) slots = std::atoi(line.c_str() + 7);
    }
    const int pidfd = slots > 0 ? openPidfd(pid) : -1;
    if (pidfd < 0) continue;
    for (int fd = 0; fd < slots; ++fd) {
      const int copy = copyDescriptor(pidfd, fd);
      if (copy < 0) {
        if (errno == EBADF) continue;  // an empty slot
        break;                         // not ours to look into, or gone
      }
      struct stat info{};
      uint64_t cookie = 0;
      socklen_t size = sizeof cookie;
      if (fstat(copy, &info) == 0 && S_ISSOCK(info.st_mode) &&
          getsockopt(copy, SOL_SOCKET, SO_COOKIE, &cookie, &size) == 0 && cookie != 0) {
        holders.emplace(cookie, pid);
      }
      close(copy);
    }
    close(pidfd);
  }
  return holders;
}

std::string executableOf(uint32_t pid) {
  if (pid == 0) return {};
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<size_t>(n));
  // A replaced or deleted file keeps its last path with this mark.
  const std::string deleted = " (deleted)";
  // "/usr/bin/curl (deleted)" is cut from 23 characters to 13.
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

}  // namespace capture
