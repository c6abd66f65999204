/*
 * Reads the host name out of a TLS ClientHello in two stages. Record payloads are joined into one
 * handshake buffer until the length in the handshake's own header is covered; cursors that check
 * each length then walk that buffer, the extensions block within it and the name list within that.
 * Nothing is kept between calls, so after needMore the caller passes the stream again from its
 * first byte, with more behind it.
 */
#include "names/client_hello.h"

#include <string_view>

#include "names/host_name.h"

namespace netflowhost::names {

namespace {

constexpr uint8_t kHandshakeRecord = 22;
constexpr uint8_t kClientHello = 1;
constexpr uint16_t kServerNameExtension = 0;
constexpr uint8_t kHostNameKind = 0;

// Reads big-endian fields from the handshake, remembering whether it ran
// past the bytes gathered so far.
class Cursor {
 public:
  Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool take(size_t count, std::string_view& out) {
    // `at_` never exceeds the size, so the subtraction cannot wrap. A failed take moves nothing
    // and leaves `out` as it was.
    if (bytes_.size() - at_ < count) return false;
    out = bytes_.substr(at_, count);
    at_ += count;
    return true;
  }
  bool number(size_t width, size_t& value) {
    std::string_view raw;
    if (!take(width, raw)) return false;
    value = 0;
    for (const char c : raw) value = value << 8 | static_cast<uint8_t>(c);
    return true;
  }
  bool skip(size_t count) {
    std::string_view ignored;
    return take(count, ignored);
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

HelloOutcome serverName(std::string_view extension, std::string& name) {
  Cursor in(extension);
  size_t listLength = 0;
  std::string_view list;
  // The list must fill the extension exactly: bytes left over after it are malformed too.
  if (!in.number(2, listLength) || !in.take(listLength, list) || !in.atEnd()) return HelloOutcome::malformed;
  Cursor entries(list);
  while (!entries.atEnd()) {
    size_t kind = 0, length = 0;
    std::string_view text;
    if (!entries.number(1, kind) || !entries.number(2, length) || !entries.take(length, text)) {
      return HelloOutcome::malformed;
    }
    if (kind != kHostNameKind) continue;
    name = shownName(text);
    return name.empty() ? HelloOutcome::malformed : HelloOutcome::name;
  }
  return HelloOutcome::noName;
}

}  // namespace

HelloOutcome readClientHello(const uint8_t* stream, size_t size, std::string& name) {
  name.clear();
  // The handshake's bytes, gathered from the records they came in.
  std::string handshake;
  size_t at = 0;
  size_t wanted = 0;  // the handshake's whole length, once its header is in
  for (;;) {
    if (wanted && handshake.size() >= wanted) break;
    if (size - at < 5) return HelloOutcome::needMore;
    const uint8_t type = stream[at];
    const uint8_t major = stream[at + 1];
    const size_t length = static_cast<size_t>(stream[at + 3] << 8 | stream[at + 4]);
    if (type != kHandshakeRecord || major != 3 || length == 0 || length > 16384 + 2048) {
      // A bad record header before any handshake byte means another protocol; after some, it
      // breaks a hello already begun.
      return handshake.empty() ? HelloOutcome::notHello : HelloOutcome::malformed;
    }
    // Part of a record is gathered too, so a hello that is complete can be read before its
    // record's last bytes arrive.
    const size_t available = std::min(length, size - at - 5);
    handshake.append(reinterpret_cast<const char*>(stream + at + 5), available);
    if (!wanted && handshake.size() >= 4) {
      if (static_cast<uint8_t>(handshake[0]) != kClientHello) return HelloOutcome::notHello;
      // The three length bytes leave out the four-byte header: 01 00 02 00 gives 4 + 512 = 516.
      wanted = 4 + (static_cast<size_t>(static_cast<uint8_t>(handshake[1])) << 16 |
                    static_cast<size_t>(static_cast<uint8_t>(handshake[2])) << 8 |
                    static_cast<uint8_t>(handshake[3]));
      if (wanted > kMaxHello) return HelloOutcome::malformed;
    }
    if (available < length) {
      if (wanted && handshake.size() >= wanted) break;
      return HelloOutcome::needMore;
    }
    at += 5 + length;
  }
  // The buffer may hold bytes of a following handshake message, so the view is cut at `wanted`.
  // Both ways out of the loop ensure that `wanted` is set and covered.
  Cursor in(std::string_view(handshake).substr(4, wanted - 4));
  size_t sessionLength = 0, suitesLength = 0, compressionLength = 0, extensionsLength = 0;
  std::string_view extensions;
  // The fixed part is a two-byte version and 32 random bytes; a session id is at most 32 bytes.
  if (!in.skip(2 + 32) || !in.number(1, sessionLength) || sessionLength > 32 || !in.skip(sessionLength) ||
      !in.number(2, suitesLength) || !in.skip(suitesLength) || !in.number(1, compressionLength) ||
      !in.skip(compressionLength)) {
    return HelloOutcome::malformed;
  }
  if (in.atEnd()) return HelloOutcome::noName;  // a hello of the oldest kind, without extensions
  if (!in.number(2, extensionsLength) || !in.take(extensionsLength, extensions)) return HelloOutcome::malformed;
  Cursor each(extensions);
  while (!each.atEnd()) {
    size_t type = 0, length = 0;
    std::string_view body;
    if (!each.number(2, type) || !each.number(2, length) || !each.take(length, body)) return HelloOutcome::malformed;
    if (type == kServerNameExtension) return serverName(body, name);
  }
  return HelloOutcome::noName;
}

}  // namespace netflowhost::names
