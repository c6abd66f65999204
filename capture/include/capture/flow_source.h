// Live per-connection traffic of this Linux machine, read at intervals.
// Two sources stand behind one interface: BPF programs on a cgroup v2
// (every TCP and UDP byte of the cgroup's processes) and, where those
// cannot load, polling of the kernel's TCP socket table (TCP only).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// One connection: a socket and its peer.
struct FlowEnd {
  uint64_t cookie = 0;               // the kernel's socket cookie
  uint8_t family = 4;                // 4 or 6
  uint8_t protocol = 6;              // 6 TCP, 17 UDP
  std::array<uint8_t, 16> remote{};  // network order; IPv4 in the first 4 bytes
  std::array<uint8_t, 16> local{};
  uint16_t remotePort = 0;
  uint16_t localPort = 0;

  bool operator<(const FlowEnd& other) const;
  bool operator==(const FlowEnd& other) const;
};

// Bytes of one connection since the previous read.
struct FlowDelta {
  FlowEnd end;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t sentPackets = 0;      // packets that carried payload
  uint64_t receivedPackets = 0;
  uint32_t pid = 0;         // 0 when no owner could be found
  std::string executable;   // absolute path; empty when unknown
  std::string command;      // the creator's command name, when known
  int64_t firstSeenMs = 0;  // UTC ms of the first read that saw the connection
};

// The first bytes of what names a peer, as the watched processes sent or
// received them: the start of a connection's outgoing stream (a TLS
// ClientHello, an HTTP request head) or a DNS answer. Not read here; the
// recording process reads them (names/).
struct PayloadPrefix {
  enum class Kind : uint8_t { outgoing = 0, dns = 1 };
  FlowEnd end;
  Kind kind = Kind::outgoing;
  uint64_t offset = 0;  // where `bytes` start in the socket's stream (TCP)
  std::string bytes;
  int64_t seenMs = 0;   // UTC ms of the read that took it
  uint32_t pid = 0;     // the socket's owner, as for FlowDelta
  std::string executable;
  std::string command;
};

enum class SourceKind { ebpf, sockdiag };

struct SourceOptions {
  // The cgroup v2 folder whose processes are watched; empty: the root of
  // the cgroup v2 hierarchy.
  std::string cgroup;
  // Whether the bytes that name peers are copied (PayloadPrefix).
  bool names = true;
};

// A regular read may keep back the bytes of a connection whose owner is
// not known yet, for a later read to attribute; the last read keeps
// nothing back.
enum class ReadKind { regular, last };

class FlowSource {
 public:
  virtual ~FlowSource() = default;
  virtual SourceKind kind() const = 0;
  // What the source cannot see, said once to the user ("" when nothing).
  virtual std::string limits() const = 0;
  // Why some connections may stay without an owner (their bytes are left
  // out), "" when nothing is known to be missing.
  virtual std::string attributionLimits() const = 0;
  // Every connection with bytes since the previous call; none without.
  virtual std::vector<FlowDelta> read(ReadKind kind) = 0;
  // Connections the source currently tracks.
  virtual size_t tracked() const = 0;
  // The prefixes taken since the previous call, oldest first, with their
  // owners; none from a source that cannot see payload.
  virtual std::vector<PayloadPrefix> takePrefixes() { return {}; }
  // Prefixes lost so far: the kernel's ring was full, or more waited than
  // are kept between two calls (the oldest go first).
  virtual uint64_t prefixesLost() const { return 0; }
};

// The BPF source; null with the reason in `whyNot` when it cannot load.
std::unique_ptr<FlowSource> openEbpfSource(const SourceOptions& options, std::string& whyNot);
// The socket-table source; null with the reason in `whyNot`.
std::unique_ptr<FlowSource> openSockDiagSource(const SourceOptions& options, std::string& whyNot);

// What this process lacks for a full capture, one sentence each naming
// the capability and what goes missing without it; empty when nothing.
std::vector<std::string> missingPrivileges();

// Where the cgroup v2 hierarchy is mounted, from /proc/self/mountinfo.
std::optional<std::string> cgroupV2Root();

// The address as text: dotted IPv4, an IPv4-mapped IPv6 address as plain
// IPv4, other IPv6 in its short form.
std::string addressText(uint8_t family, const std::array<uint8_t, 16>& address);

}  // namespace capture
