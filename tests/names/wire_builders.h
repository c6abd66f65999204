// Builders of the wire forms the name readers take: DNS messages, TLS
// ClientHellos, written byte by byte here so that a test knows what it sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ymtest {

using Bytes = std::vector<uint8_t>;

void putU16(Bytes& out, uint16_t value);
void putU32(Bytes& out, uint32_t value);
// A name in labels, uncompressed ("" is the root).
void putName(Bytes& out, const std::string& dotted);

struct DnsRecord {
  std::string owner;
  uint16_t type = 1;     // 1 A, 5 CNAME, 28 AAAA
  uint32_t ttl = 300;
  Bytes data;            // as it goes on the wire (a CNAME's target: putName)
};

// A response (flags 0x8180 unless given) to one question of type A.
Bytes dnsResponse(const std::string& question, const std::vector<DnsRecord>& answers, uint16_t flags = 0x8180);
DnsRecord aRecord(const std::string& owner, const std::string& v4, uint32_t ttl = 300);
DnsRecord aaaaRecord(const std::string& owner, const std::string& v6, uint32_t ttl = 300);
DnsRecord cnameRecord(const std::string& owner, const std::string& target, uint32_t ttl = 300);

// A ClientHello in one TLS record, with a server name unless `serverName`
// is empty, and `padding` bytes of an extension before it (so the name
// can sit far into the hello).
Bytes clientHello(const std::string& serverName, size_t padding = 0);
// The same handshake cut into records of at most `recordBytes`.
Bytes clientHelloInRecords(const std::string& serverName, size_t recordBytes);

}  // namespace ymtest
