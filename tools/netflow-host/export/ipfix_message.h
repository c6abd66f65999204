// IPFIX messages (RFC 7011) of per-connection flow records: two templates
// (IPv4 and IPv6 connections) with the standard information elements of
// IANA's registry, the reverse direction as RFC 5103 gives it, and two
// elements of our own under the private enterprise number 32473 (reserved
// for documentation by RFC 5612):
//
//   template 256 (IPv4) and 257 (IPv6), in this order:
//     sourceIPv4Address (8) / sourceIPv6Address (27)            the local end
//     destinationIPv4Address (12) / destinationIPv6Address (28) the remote end
//     sourceTransportPort (7), destinationTransportPort (11)
//     protocolIdentifier (4)
//     octetDeltaCount (1), packetDeltaCount (2)                 sent (local to remote)
//     reverseOctetDeltaCount, reversePacketDeltaCount           received (29305/1, 29305/2)
//     flowStartMilliseconds (152)                               the connection's first sight
//     flowEndMilliseconds (153)                                 the end of the interval
//     processId (32473/1, unsigned32)                           the owning process
//     applicationName (96, variable length)                     the application's id
//     executablePath (32473/2, variable length)                 its executable
//
// The fixed-length fields come first: a collector finds each of them at
// one offset in every record.
//
// Octets are payload bytes (no IP or transport header), packets those
// that carried payload, both since the previous record of the connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace netflowhost {

inline constexpr uint16_t kIpfixVersion = 10;
inline constexpr uint16_t kIpv4Template = 256;
inline constexpr uint16_t kIpv6Template = 257;
inline constexpr uint32_t kReversePen = 29305;  // RFC 5103
inline constexpr uint32_t kOwnPen = 32473;      // RFC 5612, for documentation
inline constexpr uint16_t kProcessIdElement = 1;
inline constexpr uint16_t kExecutablePathElement = 2;

// One connection over one interval.
struct FlowRecord {
  bool v6 = false;
  std::array<uint8_t, 16> local{};   // network order; IPv4 in the first 4 bytes
  std::array<uint8_t, 16> remote{};
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  uint8_t protocol = 0;
  uint64_t sentBytes = 0;
  uint64_t sentPackets = 0;
  uint64_t receivedBytes = 0;
  uint64_t receivedPackets = 0;
  uint64_t startMs = 0;  // UTC milliseconds
  uint64_t endMs = 0;
  uint32_t pid = 0;
  std::string application;
  std::string executable;
};

// Packs records into messages of at most `maxMessageBytes` each and keeps
// the sequence number of one transport session (RFC 7011 section 3.1: the
// data records sent before the message, modulo 2^32).
class IpfixPacker {
 public:
  // `maxMessageBytes` at least 512 and at most 65535. Texts longer than a
  // quarter of it are cut (at a character's edge) so that every record fits.
  IpfixPacker(uint32_t observationDomain, size_t maxMessageBytes);

  // Messages that carry `records` in order; the first opens with the
  // template set when `withTemplates`.
  std::vector<std::string> pack(const std::vector<FlowRecord>& records, bool withTemplates, uint32_t exportSeconds);

  // A message of the template set alone.
  std::string templatesOnly(uint32_t exportSeconds);

  // A new transport session starts counting again.
  void restartSession() { sequence_ = 0; }
  uint32_t sequence() const { return sequence_; }

 private:
  uint32_t domain_;
  size_t maxMessage_;
  size_t maxText_;
  uint32_t sequence_ = 0;
};

// The template set of both templates, as it goes into a message.
std::string ipfixTemplateSet();

}  // namespace netflowhost
