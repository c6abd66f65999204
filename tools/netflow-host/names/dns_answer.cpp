/*
 * Turns DNS messages into the asked name and its addresses. Message does the reads of integers and
 * compressed names that are checked against the message's end; readDnsAnswer uses it to walk the
 * header, the question and the answer records in wire order, since each one's start is known only
 * from the end of the one before. The records kept are then matched by name: CNAME links extend a
 * chain from the question, and addresses owned by a name on it are given. readDnsStream cuts a TCP
 * stream into such messages.
 */
#include "names/dns_answer.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "names/host_name.h"

namespace netflowhost::names {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint16_t kClassIn = 1;
// Links followed from the question's name before a chain counts as a loop.
constexpr int kMaxChain = 16;

class Message {
 public:
  Message(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool u16(size_t at, uint16_t& value) const {
    // The first test keeps the subtraction from wrapping when `at` is already past the end.
    if (at > size_ || size_ - at < 2) return false;
    value = static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    return true;
  }
  bool u32(size_t at, uint32_t& value) const {
    uint16_t high = 0, low = 0;
    if (!u16(at, high) || !u16(at + 2, low)) return false;
    value = static_cast<uint32_t>(high) << 16 | low;
    return true;
  }

  // The name at `at`, shown; `next` is where the bytes after it begin.
  // Every pointer must point before the place it was read at, so that
  // the walk always ends.
  DnsOutcome name(size_t at, std::string& shown, size_t& next) const {
    // `at` is a copy, so callers may pass the same variable for `at` and `next`. After a failure
    // `next` may or may not have been set.
    shown.clear();
    size_t wire = 1;  // the root's length byte
    bool jumped = false;
    size_t limit = at;  // a pointer must point before this
    for (;;) {
      if (at >= size_) return DnsOutcome::truncated;
      const uint8_t length = bytes_[at];
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= size_) return DnsOutcome::truncated;
        const size_t target = static_cast<size_t>(length & 0x3F) << 8 | bytes_[at + 1];
        // Only the first pointer sets `next`: the bytes after the name follow that pointer, not
        // the place it leads to.
        if (!jumped) next = at + 2;
        if (target >= limit) return DnsOutcome::pointerLoop;
        jumped = true;
        // The limit falls with each jump. A name at 40 that holds C0 0C goes on at 12, and a
        // pointer met from there must lead below 12.
        limit = target;
        at = target;
        continue;
      }
      if ((length & 0xC0) != 0) return DnsOutcome::malformed;  // the extended label types were never used
      if (length == 0) {
        if (!jumped) next = at + 1;
        // The root gets a visible name, so an empty string can stand for "no question" in
        // readDnsAnswer.
        if (shown.empty()) shown = ".";
        return DnsOutcome::answer;
      }
      wire += 1u + length;
      if (wire > 255) return DnsOutcome::malformed;
      if (size_ - at - 1 < length) return DnsOutcome::truncated;
      appendLabel(shown, std::string_view(reinterpret_cast<const char*>(bytes_ + at + 1), length));
      at += 1u + length;
    }
  }

  const uint8_t* bytes(size_t at) const { return bytes_ + at; }
  size_t size() const { return size_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

struct Record {
  std::string owner;
  uint16_t type = 0;
  std::string target;  // CNAME
  DnsAddress address;  // A, AAAA
};

}  // namespace

DnsOutcome readDnsAnswer(const uint8_t* bytes, size_t size, DnsAnswer& answer) {
  answer = DnsAnswer();
  if (size > kMaxDnsMessage) return DnsOutcome::oversized;
  const Message message(bytes, size);
  uint16_t flags = 0, questions = 0, answers = 0;
  // The reads reach only byte 8; the size test covers the rest of the 12-byte header.
  if (!message.u16(2, flags) || !message.u16(4, questions) || !message.u16(6, answers) || size < 12) {
    return DnsOutcome::truncated;
  }
  // For example, flags 0x8183 are a response with opcode 0 and rcode 3.
  const bool response = flags & 0x8000;
  const unsigned opcode = flags >> 11 & 0xF;
  if (!response || opcode != 0) return DnsOutcome::notResponse;
  if (questions > 1) return DnsOutcome::malformed;  // no server answers several at once
  size_t at = 12;
  std::string asked;
  if (questions == 1) {
    const DnsOutcome read = message.name(at, asked, at);
    if (read != DnsOutcome::answer) return read;
    uint16_t type = 0, klass = 0;
    if (!message.u16(at, type) || !message.u16(at + 2, klass)) return DnsOutcome::truncated;
    at += 4;
  }
  const unsigned rcode = flags & 0xF;
  std::vector<Record> records;
  const size_t looked = std::min<size_t>(answers, kMaxRecords);
  for (size_t i = 0; i < looked; ++i) {
    Record record;
    const DnsOutcome read = message.name(at, record.owner, at);
    if (read != DnsOutcome::answer) return read;
    uint16_t klass = 0, length = 0;
    uint32_t ttl = 0;
    if (!message.u16(at, record.type) || !message.u16(at + 2, klass) || !message.u32(at + 4, ttl) ||
        !message.u16(at + 8, length)) {
      return DnsOutcome::truncated;
    }
    at += 10;
    // The reads above prove that ten bytes were there, so `at` is at most `size` here.
    if (size - at < length) return DnsOutcome::truncated;
    const size_t data = at;
    // Moved on before the class and type are looked at, so that a skipped record still leads to
    // the next one.
    at += length;
    if (klass != kClassIn) continue;
    // A TTL with the top bit set counts as zero.
    record.address.ttlSeconds = ttl > 0x7FFFFFFFu ? 0 : ttl;
    if (record.type == kTypeA || record.type == kTypeAaaa) {
      const size_t want = record.type == kTypeA ? 4 : 16;
      if (length != want) return DnsOutcome::malformed;
      record.address.family = record.type == kTypeA ? 4 : 6;
      std::memcpy(record.address.address.data(), message.bytes(data), want);
    } else if (record.type == kTypeCname) {
      size_t end = 0;
      const DnsOutcome target = message.name(data, record.target, end);
      if (target != DnsOutcome::answer) return target;
      // `end` counts only the bytes in the record itself, so a target finished through a pointer
      // elsewhere in the message passes.
      if (end > at) return DnsOutcome::malformed;  // the name runs past its record
    } else {
      continue;
    }
    records.push_back(std::move(record));
  }
  // A failed lookup names nothing, whatever it carries.
  if (rcode != 0) return DnsOutcome::answer;
  if (asked.empty()) {
    // No question (servers always echo it; be lenient): the first
    // record's owner is what was asked.
    if (records.empty()) return DnsOutcome::answer;
    asked = records.front().owner;
  }
  answer.name = asked;
  // The names the chain passes through, from the question on.
  std::vector<std::string> chain{asked};
  for (int step = 0; step < kMaxChain; ++step) {
    const Record* link = nullptr;
    for (const Record& record : records) {
      // The search does not stop at a match: of several CNAMEs with one owner, the last is
      // followed.
      if (record.type == kTypeCname && record.owner == chain.back()) link = &record;
    }
    if (!link) break;
    bool seen = false;
    for (const std::string& name : chain) seen = seen || name == link->target;
    // A link back into the chain ends it without an error. With a to b and b to a, the chain stays
    // a, b, and addresses of both still count.
    if (seen) break;
    chain.push_back(link->target);
  }
  // Addresses keep the message's order, and a record may come before the CNAME that leads to it,
  // since the chain is complete by now.
  for (const Record& record : records) {
    if (record.type == kTypeCname) continue;
    for (const std::string& name : chain) {
      if (record.owner != name) continue;
      answer.addresses.push_back(record.address);
      break;
    }
  }
  return DnsOutcome::answer;
}

DnsOutcome readDnsStream(const uint8_t* stream, size_t size, std::vector<DnsAnswer>& answers, size_t& used) {
  used = 0;
  while (size - used >= 2) {
    const size_t length = static_cast<size_t>(stream[used] << 8 | stream[used + 1]);
    // With a prefix of 40 and only 30 bytes behind it, `used` stays before the prefix, so the
    // caller can offer the message again once it is whole.
    if (size - used - 2 < length) break;
    DnsAnswer answer;
    const DnsOutcome outcome = readDnsAnswer(stream + used + 2, length, answer);
    // A query is stepped over and counted in `used`; a bad message is not, and answers read before
    // it stay in `answers`.
    if (outcome != DnsOutcome::answer && outcome != DnsOutcome::notResponse) return outcome;
    used += 2 + length;
    if (outcome == DnsOutcome::answer) answers.push_back(std::move(answer));
  }
  return DnsOutcome::answer;
}

const char* outcomeName(DnsOutcome outcome) {
  switch (outcome) {
    case DnsOutcome::answer: return "answer";
    case DnsOutcome::notResponse: return "not a response";
    case DnsOutcome::truncated: return "truncated";
    case DnsOutcome::malformed: return "malformed";
    case DnsOutcome::pointerLoop: return "pointer loop";
    case DnsOutcome::oversized: return "oversized";
  }
  return "?";
}

}  // namespace netflowhost::names
