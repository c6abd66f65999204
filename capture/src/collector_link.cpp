/*
 * Opens a socket to a collector and sends whole messages over it; the waits for a connect or for
 * buffer room run against one deadline per call. openCollectorLink resolves the host, tries the
 * addresses in turn and wraps the first usable socket in a SocketLink, which owns the descriptor
 * from then on. A failed TCP send closes that socket for good, so the caller must open a new link,
 * whereas a UDP link keeps its socket after a failure.
 */
#include "capture/collector_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace capture {

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(int error) { return std::strerror(error); }

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, as poll would take that as waiting for ever; a deadline already past gives 0,
  // which only looks.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is writable or the deadline passes.
bool writable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, msLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    // Also true on a socket error or hang-up, which poll reports unasked; the caller's next call
    // on the socket brings it out.
    return n > 0;
  }
}

class SocketLink final : public CollectorLink {
 public:
  SocketLink(int fd, LinkProtocol protocol, const sockaddr_storage& to, socklen_t toLength)
      : fd_(fd), protocol_(protocol), to_(to), toLength_(toLength) {}
  ~SocketLink() override {
    if (fd_ >= 0) close(fd_);
  }

  bool send(const std::string& message, std::chrono::milliseconds timeout) override {
    if (fd_ < 0) {
      error_ = "the connection is closed";
      return false;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    if (protocol_ == LinkProtocol::udp) {
      // A datagram goes whole or not at all. Nobody listening is no
      // failure of ours: the next datagram is tried all the same.
      for (;;) {
        // The UDP socket is a blocking one, so MSG_DONTWAIT keeps a full buffer from holding the
        // thread past the deadline.
        const ssize_t n = sendto(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&to_), toLength_);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && writable(fd_, deadline)) continue;
        error_ = errorText(errno);
        return errno == ECONNREFUSED;
      }
    }
    // A collector that has closed its end would still take the bytes into
    // the socket's buffer and lose them: look before sending.
    pollfd closedCheck{fd_, POLLRDHUP, 0};
    // A time-out of 0 asks only for what the kernel already knows. POLLHUP and POLLERR come
    // without being requested; POLLRDHUP does not.
    if (poll(&closedCheck, 1, 0) == 1 && (closedCheck.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      error_ = "the collector closed the connection";
      close(fd_);
      fd_ = -1;
      return false;
    }
    size_t sent = 0;
    while (sent < message.size()) {
      const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && writable(fd_, deadline)) continue;
      // An EAGAIN that gets this far means the wait for room ran out; other errors keep their own
      // text. The socket is closed even if no byte had gone out yet.
      error_ = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? errorText(errno) : "the collector took too long";
      close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }

  const std::string& lastError() const override { return error_; }

 private:
  int fd_;
  LinkProtocol protocol_;
  // A copy, since the resolver's list is freed before the link is used. Only UDP sends read it; a
  // TCP socket is already connected.
  sockaddr_storage to_;
  socklen_t toLength_;
  std::string error_;
};

// A non-blocking TCP connect within the deadline.
int connectWithin(const addrinfo& address, Clock::time_point deadline, std::string& whyNot) {
  const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    whyNot = "cannot make a socket: " + errorText(errno);
    return -1;
  }
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    whyNot = errorText(errno);
    close(fd);
    return -1;
  }
  if (!writable(fd, deadline)) {
    whyNot = "no answer in time";
    close(fd);
    return -1;
  }
  // A refused connect makes the socket writable too, so SO_ERROR has to tell success from failure.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    whyNot = errorText(error);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<CollectorLink> openCollectorLink(const std::string& host, uint16_t port, LinkProtocol protocol,
                                                 std::chrono::milliseconds timeout, std::string& whyNot) {
  const Clock::time_point deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = protocol == LinkProtocol::udp ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0) {
    whyNot = "cannot resolve " + host + ": " + gai_strerror(r);
    return nullptr;
  }
  std::unique_ptr<CollectorLink> link;
  // All TCP attempts share one deadline: of 3000 ms, a first address that takes 2000 leaves 1000
  // for the next. For UDP the first address that gets a socket wins, whether or not anyone listens
  // there.
  for (const addrinfo* a = found; a && !link; a = a->ai_next) {
    sockaddr_storage to{};
    std::memcpy(&to, a->ai_addr, a->ai_addrlen);
    if (protocol == LinkProtocol::udp) {
      const int fd = socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        whyNot = "cannot make a socket: " + errorText(errno);
        continue;
      }
      link = std::make_unique<SocketLink>(fd, protocol, to, a->ai_addrlen);
    } else {
      const int fd = connectWithin(*a, deadline, whyNot);
      if (fd >= 0) link = std::make_unique<SocketLink>(fd, protocol, to, a->ai_addrlen);
    }
  }
  freeaddrinfo(found);
  // whyNot can hold the reason of an earlier address even when a later one worked, so only the
  // returned pointer tells success.
  if (!link && whyNot.empty()) whyNot = "no address of " + host + " could be used";
  return link;
}

}  // namespace capture
