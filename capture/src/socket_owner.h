// Who holds a socket the creation hook never saw (accepted sockets, those
// older than the monitor): the kernel's socket table gives its inode, a
// scan of the processes' open files the pid; where the table of another
// network namespace cannot be read, the processes' sockets are asked their
// cookies. Costly, so callers ask once per unknown socket.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/flow_source.h"

namespace capture {

struct SocketIdentity {
  uint64_t inode = 0;
  uint32_t uid = 0;
};

// The processes to look among: those of the cgroup (and its descendants),
// or every process when `cgroup` is empty.
std::vector<uint32_t> watchedProcesses(const std::string& cgroup);

// The network namespaces the processes live in, one /proc/PID/ns/net path
// per namespace, this process's own first.
std::vector<std::string> namespacesOf(const std::vector<uint32_t>& pids);

// The socket's identity from the socket table of one namespace (null path:
// this process's own), matched by its addresses, ports and cookie.
std::optional<SocketIdentity> identifySocket(const FlowEnd& end, const std::string& namespacePath);

// A NETLINK_SOCK_DIAG socket of the namespace (this process's own for
// "/proc/self/ns/net"); -1 when it cannot be made. It keeps the namespace
// alive while open.
int diagSocketIn(const std::string& namespacePath);

// Socket inode -> pid for every socket the processes hold open.
std::map<uint64_t, uint32_t> socketHolders(const std::vector<uint32_t>& pids);

// The first of `pids` with an open descriptor on the socket inode.
std::optional<uint32_t> socketHolder(uint64_t inode, const std::vector<uint32_t>& pids);

// Socket cookie -> pid for every socket the processes hold open, found by
// copying each of their descriptors (pidfd_getfd, which needs the right to
// trace the process: CAP_SYS_PTRACE for another user's) and asking the
// copy. Works in every network namespace without entering it, and without
// listing /proc/PID/fd (another account's needs CAP_DAC_READ_SEARCH).
std::map<uint64_t, uint32_t> cookieHolders(const std::vector<uint32_t>& pids);

// Whether this kernel copies another process's descriptors (pidfd_getfd).
bool copiesDescriptors();

// /proc/PID/exe, or empty when the process is gone or unreadable.
std::string executableOf(uint32_t pid);

// The inode of a namespace link such as /proc/PID/ns/net; 0 when unreadable.
uint64_t namespaceInode(const std::string& path);

}  // namespace capture
