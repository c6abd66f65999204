/*
 * Builds DNS responses and TLS ClientHellos as raw bytes, for tests to read whole, cut or damaged.
 * Numbers are appended in network byte order, and an inner part is built before the length in
 * front of it is written, so that the two agree. DNS records are made first and then written out
 * by dnsResponse. A hello is made as one handshake and then wrapped in one TLS record or split
 * over several.
 */
#include "wire_builders.h"

#include <arpa/inet.h>

#include <algorithm>

namespace ymtest {

void putU16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void putU32(Bytes& out, uint32_t value) {
  putU16(out, static_cast<uint16_t>(value >> 16));
  putU16(out, static_cast<uint16_t>(value));
}

// Each label follows its length byte, and a zero ends the name: a.test becomes 01 61 04 74 65 73
// 74 00. Labels are copied unchecked and must keep to 63 bytes, since the top two bits of a length
// mark other kinds.
void putName(Bytes& out, const std::string& dotted) {
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  out.push_back(0);
}

// Owner names are written in full, without compression, and the question's name starts at byte 12;
// tests that patch a message count on both.
Bytes dnsResponse(const std::string& question, const std::vector<DnsRecord>& answers, uint16_t flags) {
  Bytes out;
  putU16(out, 0x1234);
  putU16(out, flags);
  putU16(out, 1);
  putU16(out, static_cast<uint16_t>(answers.size()));
  putU16(out, 0);
  putU16(out, 0);
  putName(out, question);
  putU16(out, 1);
  putU16(out, 1);
  for (const DnsRecord& record : answers) {
    putName(out, record.owner);
    putU16(out, record.type);
    putU16(out, 1);
    putU32(out, record.ttl);
    putU16(out, static_cast<uint16_t>(record.data.size()));
    out.insert(out.end(), record.data.begin(), record.data.end());
  }
  return out;
}

DnsRecord aRecord(const std::string& owner, const std::string& v4, uint32_t ttl) {
  DnsRecord record{owner, 1, ttl, Bytes(4)};
  inet_pton(AF_INET, v4.c_str(), record.data.data());
  return record;
}

DnsRecord aaaaRecord(const std::string& owner, const std::string& v6, uint32_t ttl) {
  DnsRecord record{owner, 28, ttl, Bytes(16)};
  inet_pton(AF_INET6, v6.c_str(), record.data.data());
  return record;
}

DnsRecord cnameRecord(const std::string& owner, const std::string& target, uint32_t ttl) {
  DnsRecord record{owner, 5, ttl, {}};
  putName(record.data, target);
  return record;
}

namespace {

Bytes helloHandshake(const std::string& serverName, size_t padding) {
  Bytes body;
  // TLS 1.3 keeps the version number of 1.2 here and announces itself in extension 43.
  putU16(body, 0x0303);
  body.insert(body.end(), 32, 0x11);  // random
  body.push_back(32);
  body.insert(body.end(), 32, 0x22);  // session id
  putU16(body, 4);
  putU16(body, 0x1301);
  putU16(body, 0x1302);
  body.push_back(1);
  body.push_back(0);
  Bytes extensions;
  // Padding comes before the server name, to push the name deeper into the hello.
  if (padding > 0) {
    putU16(extensions, 21);  // padding
    putU16(extensions, static_cast<uint16_t>(padding));
    extensions.insert(extensions.end(), padding, 0);
  }
  if (!serverName.empty()) {
    putU16(extensions, 0);
    // The three lengths nest: for a name of 15 bytes the extension holds 20, the list in it 18 and
    // the name 15.
    putU16(extensions, static_cast<uint16_t>(serverName.size() + 5));
    putU16(extensions, static_cast<uint16_t>(serverName.size() + 3));
    extensions.push_back(0);
    putU16(extensions, static_cast<uint16_t>(serverName.size()));
    extensions.insert(extensions.end(), serverName.begin(), serverName.end());
  }
  putU16(extensions, 43);  // supported versions: TLS 1.3
  putU16(extensions, 3);
  extensions.push_back(2);
  putU16(extensions, 0x0304);
  putU16(body, static_cast<uint16_t>(extensions.size()));
  body.insert(body.end(), extensions.begin(), extensions.end());
  Bytes handshake{1, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                  static_cast<uint8_t>(body.size())};
  handshake.insert(handshake.end(), body.begin(), body.end());
  return handshake;
}

void putRecord(Bytes& out, const uint8_t* data, size_t size) {
  out.push_back(22);
  putU16(out, 0x0301);
  putU16(out, static_cast<uint16_t>(size));
  out.insert(out.end(), data, data + size);
}

}  // namespace

Bytes clientHello(const std::string& serverName, size_t padding) {
  const Bytes handshake = helloHandshake(serverName, padding);
  Bytes out;
  putRecord(out, handshake.data(), handshake.size());
  return out;
}

// Each record gets its own header of 5 bytes, and the last one takes what is left. recordBytes
// must be above zero, or the loop would not advance.
Bytes clientHelloInRecords(const std::string& serverName, size_t recordBytes) {
  const Bytes handshake = helloHandshake(serverName, 0);
  Bytes out;
  for (size_t at = 0; at < handshake.size(); at += recordBytes) {
    putRecord(out, handshake.data() + at, std::min(recordBytes, handshake.size() - at));
  }
  return out;
}

}  // namespace ymtest
