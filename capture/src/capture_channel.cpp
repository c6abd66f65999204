/*
 * Carries capture messages between two processes over a stream socket, each as a four-byte length
 * followed by that many bytes of body. sendMessage builds the body in a Writer, field by field in
 * the machine's own byte order; receiveMessage reads the length, then the body, and takes the
 * fields out through a Reader. Nothing in the body names its fields, so the put and get halves
 * must list the same ones in the same order. One bad field fails the whole message.
 */
#include "capture/capture_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace capture {

namespace {

// Bounds that no honest message reaches: the maps hold at most 65,536
// connections, a path at most 4,096 bytes.
constexpr uint32_t kMaxMessageBytes = 256u << 20;
// putText cuts a longer text to this size, while getText takes a longer one as a sign of a broken
// message.
constexpr uint32_t kMaxTextBytes = 64u << 10;

class Writer {
 public:
  // Copies the value's memory as it stands, so T must hold no pointers or strings.
  template <typename T>
  void put(const T& value) {
    const auto* bytes = reinterpret_cast<const char*>(&value);
    out_.append(bytes, sizeof value);
  }
  void putText(const std::string& text) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(text.size(), kMaxTextBytes));
    put(size);
    out_.append(text.data(), size);
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  template <typename T>
  bool get(T& value) {
    // at_ never passes the end, so the subtraction cannot wrap. With 10 bytes and at_ at 8, a
    // four-byte value finds only 2 left and is refused, and at_ stays put.
    if (in_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool getText(std::string& text) {
    uint32_t size = 0;
    if (!get(size) || size > kMaxTextBytes || in_.size() - at_ < size) return false;
    text.assign(in_.data() + at_, size);
    at_ += size;
    return true;
  }
  bool atEnd() const { return at_ == in_.size(); }

 private:
  // Only a reference: the message bytes must outlive the Reader.
  const std::string& in_;
  size_t at_ = 0;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
    // peer into an error return instead of a SIGPIPE.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False at the end of the stream or on an error.
bool readAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The smallest delta, with both texts empty, is 98 bytes: 46 for the connection, 32 for the
// counters, 12 for pid and time, 8 for the two text lengths. The limit on the count in
// receiveMessage relies on this not falling below 64.
void putDelta(Writer& out, const FlowDelta& d) {
  out.put(d.end.cookie);
  out.put(d.end.family);
  out.put(d.end.protocol);
  out.put(d.end.remote);
  out.put(d.end.local);
  out.put(d.end.remotePort);
  out.put(d.end.localPort);
  out.put(d.sent);
  out.put(d.received);
  out.put(d.sentPackets);
  out.put(d.receivedPackets);
  out.put(d.pid);
  out.put(d.firstSeenMs);
  out.putText(d.executable);
  out.putText(d.command);
}

bool getDelta(Reader& in, FlowDelta& d) {
  return in.get(d.end.cookie) && in.get(d.end.family) && in.get(d.end.protocol) && in.get(d.end.remote) &&
         in.get(d.end.local) && in.get(d.end.remotePort) && in.get(d.end.localPort) && in.get(d.sent) &&
         in.get(d.received) && in.get(d.sentPackets) && in.get(d.receivedPackets) && in.get(d.pid) &&
         in.get(d.firstSeenMs) && in.getText(d.executable) && in.getText(d.command);
}

void putPrefix(Writer& out, const PayloadPrefix& p) {
  out.put(p.end.cookie);
  out.put(p.end.family);
  out.put(p.end.protocol);
  out.put(p.end.remote);
  out.put(p.end.local);
  out.put(p.end.remotePort);
  out.put(p.end.localPort);
  out.put(p.kind);
  out.put(p.offset);
  out.put(p.seenMs);
  out.put(p.pid);
  out.putText(p.bytes);
  out.putText(p.executable);
  out.putText(p.command);
}

// The kind is checked as soon as it is read, since a raw byte copied into an enum can hold a value
// that names no enumerator.
bool getPrefix(Reader& in, PayloadPrefix& p) {
  return in.get(p.end.cookie) && in.get(p.end.family) && in.get(p.end.protocol) && in.get(p.end.remote) &&
         in.get(p.end.local) && in.get(p.end.remotePort) && in.get(p.end.localPort) && in.get(p.kind) &&
         (p.kind == PayloadPrefix::Kind::outgoing || p.kind == PayloadPrefix::Kind::dns) && in.get(p.offset) &&
         in.get(p.seenMs) && in.get(p.pid) && in.getText(p.bytes) && in.getText(p.executable) &&
         in.getText(p.command);
}

}  // namespace

bool sendMessage(int channel, const CaptureMessage& message) {
  Writer out;
  out.put(uint32_t{0});  // the length, filled in below
  out.put(message.kind);
  if (message.kind == CaptureMessage::Kind::started) {
    out.put(message.source);
    out.putText(message.unattributedReason);
  } else {
    out.put(message.tracked);
    out.put(static_cast<uint32_t>(message.deltas.size()));
    for (const FlowDelta& delta : message.deltas) putDelta(out, delta);
    out.put(message.prefixesLost);
    out.put(static_cast<uint32_t>(message.prefixes.size()));
    for (const PayloadPrefix& prefix : message.prefixes) putPrefix(out, prefix);
  }
  std::string& bytes = out.bytes();
  // Compared at full width, before the cast to 32 bits. The length leaves out its own four bytes:
  // a body of 100 bytes goes out as 104, with 100 in front.
  if (bytes.size() - sizeof(uint32_t) > kMaxMessageBytes) return false;
  const auto length = static_cast<uint32_t>(bytes.size() - sizeof(uint32_t));
  std::memcpy(bytes.data(), &length, sizeof length);
  return writeAll(channel, bytes.data(), bytes.size());
}

// False covers a closed channel as well as a malformed message, and `message` may then be partly
// filled.
bool receiveMessage(int channel, CaptureMessage& message) {
  uint32_t length = 0;
  if (!readAll(channel, reinterpret_cast<char*>(&length), sizeof length) || length > kMaxMessageBytes) return false;
  std::string bytes(length, '\0');
  if (!readAll(channel, bytes.data(), length)) return false;
  Reader in(bytes);
  message = CaptureMessage();
  if (!in.get(message.kind)) return false;
  switch (message.kind) {
    case CaptureMessage::Kind::started:
      if (!in.get(message.source) || !in.getText(message.unattributedReason)) return false;
      if (message.source != SourceKind::ebpf && message.source != SourceKind::sockdiag) return false;
      break;
    case CaptureMessage::Kind::read:
    case CaptureMessage::Kind::lastRead: {
      uint32_t count = 0;
      if (!in.get(message.tracked) || !in.get(count)) return false;
      // Each delta takes more than 64 bytes: a count beyond that is broken.
      if (count > length / 64) return false;
      // The count is bounded by now, so a wrong one cannot ask for a huge allocation: a body of
      // 640 bytes allows at most 10 entries.
      message.deltas.resize(count);
      for (FlowDelta& delta : message.deltas) {
        if (!getDelta(in, delta)) return false;
      }
      if (!in.get(message.prefixesLost) || !in.get(count)) return false;
      // Each prefix takes more than 64 bytes too.
      if (count > length / 64) return false;
      message.prefixes.resize(count);
      for (PayloadPrefix& prefix : message.prefixes) {
        if (!getPrefix(in, prefix)) return false;
      }
      break;
    }
    default:
      return false;
  }
  // Bytes left over mean the two sides disagree on the layout.
  return in.atEnd();
}

}  // namespace capture
