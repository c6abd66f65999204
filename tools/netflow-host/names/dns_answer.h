// Addresses a DNS answer gives for the name a program asked about: the
// A and AAAA records reached from the question through its CNAME chain,
// each with its TTL. Bounded: a message of at most 65,535 bytes, names of
// at most 255 bytes, compression pointers that only point backwards, at
// most kMaxRecords records looked at.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace netflowhost::names {

enum class DnsOutcome {
  answer,       // a response; `addresses` may still be empty (no such name, no A/AAAA)
  notResponse,  // a query, or an opcode other than a standard query
  truncated,    // the message ends inside a header, name or record
  malformed,    // a label or pointer that DNS does not allow, a name over 255 bytes
  pointerLoop,  // a compression pointer that does not point backwards
  oversized,    // longer than a DNS message can be
};

struct DnsAddress {
  uint8_t family = 4;                 // 4 or 6
  std::array<uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
  uint32_t ttlSeconds = 0;
};

struct DnsAnswer {
  std::string name;  // the question's name, shown as host_name.h says
  std::vector<DnsAddress> addresses;
};

inline constexpr size_t kMaxDnsMessage = 65535;
inline constexpr size_t kMaxRecords = 256;

// Reads one DNS message (over UDP; over TCP without its length prefix).
// `answer` is filled for DnsOutcome::answer only.
DnsOutcome readDnsAnswer(const uint8_t* message, size_t size, DnsAnswer& answer);

// The messages of a DNS stream over TCP (each after a two-byte length)
// found whole in `stream`; `used` is set to the bytes they take. Stops at
// the first message that is not whole yet, or at the first bad one, whose
// outcome it returns (answer when every whole message read well).
DnsOutcome readDnsStream(const uint8_t* stream, size_t size, std::vector<DnsAnswer>& answers, size_t& used);

const char* outcomeName(DnsOutcome outcome);

}  // namespace netflowhost::names
