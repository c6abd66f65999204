/*
 * Writes flow records as IPFIX messages, all numbers high byte first. IpfixPacker::pack appends
 * each encoded record to the open data set of the open message, starting a new set when the
 * address family changes and a new message when the size limit would be passed. Lengths are
 * unknown when a header is written, so they go out as 0 and are patched on closing. The template
 * and record writers must agree field for field, since a collector decodes the records by the
 * templates alone.
 */
#include "export/ipfix_message.h"

#include <algorithm>

namespace netflowhost {

namespace {

constexpr size_t kMessageHeader = 16;
constexpr size_t kSetHeader = 4;
constexpr uint16_t kTemplateSetId = 2;
constexpr uint16_t kEnterpriseBit = 0x8000;
constexpr uint16_t kVariableLength = 65535;

void put8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void put16(std::string& out, uint16_t v) {
  put8(out, static_cast<uint8_t>(v >> 8));
  put8(out, static_cast<uint8_t>(v));
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v >> 32));
  put32(out, static_cast<uint32_t>(v));
}
// Overwrites two bytes already written; `at` + 1 must lie inside `out`.
void patch16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v >> 8);
  out[at + 1] = static_cast<char>(v);
}

struct Field {
  uint16_t element;
  uint16_t length;
  uint32_t enterprise;  // 0: IANA's
};

// Order and lengths must match putRecord exactly, because data records carry no field marks: a
// field added or moved in one place has to change in the other. The fixed fields take 65 bytes for
// IPv4 and 89 for IPv6, the two texts come on top.
std::vector<Field> fieldsOf(bool v6) {
  const uint16_t address = v6 ? 16 : 4;
  return {
      {static_cast<uint16_t>(v6 ? 27 : 8), address, 0},
      {static_cast<uint16_t>(v6 ? 28 : 12), address, 0},
      {7, 2, 0},
      {11, 2, 0},
      {4, 1, 0},
      {1, 8, 0},
      {2, 8, 0},
      {1, 8, kReversePen},
      {2, 8, kReversePen},
      {152, 8, 0},
      {153, 8, 0},
      {kProcessIdElement, 4, kOwnPen},
      {96, kVariableLength, 0},
      {kExecutablePathElement, kVariableLength, kOwnPen},
  };
}

void putTemplate(std::string& out, uint16_t id, bool v6) {
  const std::vector<Field> fields = fieldsOf(v6);
  put16(out, id);
  put16(out, static_cast<uint16_t>(fields.size()));
  for (const Field& f : fields) {
    // The top bit of the element number tells the reader that a four-byte enterprise number
    // follows the length; without it the reader would take that number for the next field.
    put16(out, f.enterprise ? static_cast<uint16_t>(f.element | kEnterpriseBit) : f.element);
    put16(out, f.length);
    if (f.enterprise) put32(out, f.enterprise);
  }
}

// `text` cut to at most `most` bytes, never inside a UTF-8 sequence.
std::string_view cut(const std::string& text, size_t most) {
  if (text.size() <= most) return text;
  // If the first byte left out is a continuation byte, the cut would split a character, so it
  // moves back to that character's lead byte. "a" plus the two bytes C3 A9 cut to 2 leaves just
  // "a".
  size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string_view(text.data(), end);
}

void putText(std::string& out, std::string_view text) {
  // Variable-length encoding: one length byte up to 254, otherwise the mark 255 and a 16-bit
  // length, so 300 bytes begin with FF 01 2C. The caller's cut keeps the size within 16 bits.
  if (text.size() < 255) {
    put8(out, static_cast<uint8_t>(text.size()));
  } else {
    put8(out, 255);
    put16(out, static_cast<uint16_t>(text.size()));
  }
  out.append(text.data(), text.size());
}

void putRecord(std::string& out, const FlowRecord& r, size_t maxText) {
  const size_t address = r.v6 ? 16 : 4;
  out.append(reinterpret_cast<const char*>(r.local.data()), address);
  out.append(reinterpret_cast<const char*>(r.remote.data()), address);
  put16(out, r.localPort);
  put16(out, r.remotePort);
  put8(out, r.protocol);
  put64(out, r.sentBytes);
  put64(out, r.sentPackets);
  put64(out, r.receivedBytes);
  put64(out, r.receivedPackets);
  put64(out, r.startMs);
  put64(out, r.endMs);
  put32(out, r.pid);
  putText(out, cut(r.application, maxText));
  putText(out, cut(r.executable, maxText));
}

// Sixteen bytes with the length at offset 2 and the sequence at offset 8; closing a message and
// the exporter's sequenceOf both depend on these offsets.
void putHeader(std::string& out, uint32_t exportSeconds, uint32_t sequence, uint32_t domain) {
  put16(out, kIpfixVersion);
  put16(out, 0);  // the length, patched when the message is done
  put32(out, exportSeconds);
  put32(out, sequence);
  put32(out, domain);
}

}  // namespace

std::string ipfixTemplateSet() {
  std::string set;
  put16(set, kTemplateSetId);
  put16(set, 0);
  putTemplate(set, kIpv4Template, false);
  putTemplate(set, kIpv6Template, true);
  // A set's length counts its own four-byte header as well.
  patch16(set, 2, static_cast<uint16_t>(set.size()));
  return set;
}

IpfixPacker::IpfixPacker(uint32_t observationDomain, size_t maxMessageBytes)
    : domain_(observationDomain),
      maxMessage_(std::clamp<size_t>(maxMessageBytes, 512, 65535)),
      maxText_(maxMessage_ / 4) {}

std::string IpfixPacker::templatesOnly(uint32_t exportSeconds) {
  std::string message;
  putHeader(message, exportSeconds, sequence_, domain_);
  message += ipfixTemplateSet();
  patch16(message, 2, static_cast<uint16_t>(message.size()));
  return message;
}

std::vector<std::string> IpfixPacker::pack(const std::vector<FlowRecord>& records, bool withTemplates,
                                           uint32_t exportSeconds) {
  std::vector<std::string> messages;
  std::string message;
  // Zero can stand for "none" because the message header fills the start, so no set ever begins
  // there.
  size_t setStart = 0;  // where the open data set begins; 0 when none is open
  uint16_t setTemplate = 0;
  uint32_t inMessage = 0;
  const auto closeSet = [&] {
    if (setStart) patch16(message, setStart + 2, static_cast<uint16_t>(message.size() - setStart));
    setStart = 0;
  };
  const auto closeMessage = [&] {
    closeSet();
    patch16(message, 2, static_cast<uint16_t>(message.size()));
    messages.push_back(std::move(message));
    message.clear();
    // Advanced only on closing, as a header carries the number of records before its message:
    // after a message of 30 records begun at 100, the next one says 130. Templates are not
    // counted.
    sequence_ += inMessage;
    inMessage = 0;
  };
  const auto openMessage = [&] {
    putHeader(message, exportSeconds, sequence_, domain_);
    // No message closed yet means this is the first, the only one to carry the templates, ahead of
    // the data that needs them.
    if (withTemplates && messages.empty()) message += ipfixTemplateSet();
  };
  std::string record;
  for (const FlowRecord& r : records) {
    record.clear();
    putRecord(record, r, maxText_);
    const uint16_t id = r.v6 ? kIpv6Template : kIpv4Template;
    if (message.empty()) openMessage();
    // A record that continues the open set needs no new set header. IPv4, IPv4, IPv6, IPv4 makes
    // three sets, as records are never reordered.
    const size_t needed = record.size() + (setStart && setTemplate == id ? 0 : kSetHeader);
    // A message without records is not closed for size: the record goes into it whatever its
    // length, or an empty message would be sent for nothing.
    if (message.size() + needed > maxMessage_ && inMessage > 0) {
      closeMessage();
      openMessage();
    }
    if (!setStart || setTemplate != id) {
      closeSet();
      setStart = message.size();
      setTemplate = id;
      put16(message, id);
      put16(message, 0);
    }
    message += record;
    ++inMessage;
  }
  if (!message.empty()) closeMessage();
  // With no records the loop opens no message, so a template refresh that falls in an idle time
  // gets its message here.
  if (messages.empty() && withTemplates) messages.push_back(templatesOnly(exportSeconds));
  return messages;
}

}  // namespace netflowhost
