// A socket to a flow collector, for the monitor's flow export: datagrams
// over UDP, or one stream over TCP. Nothing here ever waits longer than the
// time-out it is given, so a collector that is slow or gone holds up only
// the thread that sends to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace capture {

enum class LinkProtocol { udp, tcp };

class CollectorLink {
 public:
  virtual ~CollectorLink() = default;
  // Sends one message whole within `timeout`. False when it could not: a
  // TCP link is then closed (a message cut short leaves the stream
  // unreadable) and must be opened anew.
  virtual bool send(const std::string& message, std::chrono::milliseconds timeout) = 0;
  // The reason of the last failure.
  virtual const std::string& lastError() const = 0;
};

// Resolves `host` (a name or a numeric address) and opens the link: a TCP
// link connects within `timeout`. Null with the reason in `whyNot`.
std::unique_ptr<CollectorLink> openCollectorLink(const std::string& host, uint16_t port, LinkProtocol protocol,
                                                 std::chrono::milliseconds timeout, std::string& whyNot);

}  // namespace capture
