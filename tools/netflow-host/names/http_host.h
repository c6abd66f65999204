// The Host header of a plain HTTP/1 request, read from the first bytes of
// a connection's outgoing stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netflowhost::names {

enum class HostOutcome {
  name,      // `name` holds the host, shown as host_name.h says, without a port
  noName,    // a whole request head without a Host that names a host (none, or an address)
  needMore,  // a request head so far
  notHttp,   // does not begin like an HTTP/1 request
};

// Request heads longer than this are not read.
inline constexpr size_t kMaxRequestHead = 8192;

HostOutcome readHttpHost(const uint8_t* stream, size_t size, std::string& name);

}  // namespace netflowhost::names
