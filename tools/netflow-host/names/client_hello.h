// The server name (SNI) a TLS client sends in its ClientHello, read from
// the first bytes of a connection's outgoing stream. The hello may come in
// several TLS records and those in several segments: a prefix that ends
// early asks for more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netflowhost::names {

enum class HelloOutcome {
  name,      // `name` holds the server name, shown as host_name.h says
  noName,    // a whole ClientHello without a server name of the host-name kind
  needMore,  // a ClientHello so far: more of the stream may finish it
  notHello,  // not a TLS handshake that starts with a ClientHello
  malformed, // a ClientHello whose lengths do not add up, or a name DNS could not carry
};

// Handshakes longer than this are not read (a real hello is a few KiB).
inline constexpr size_t kMaxHello = 16384;

HelloOutcome readClientHello(const uint8_t* stream, size_t size, std::string& name);

}  // namespace netflowhost::names
