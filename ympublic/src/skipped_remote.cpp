#include "ymnetflow/skipped_remote.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ymnetflowaction {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool parseIpv6(const std::string& text, uint8_t (&bytes)[16]) {
  const std::string address = text.substr(0, text.find('%'));
  // The groups before and after the one "::" (all of them when there is none).
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  const size_t gap = address.find("::");
  if (gap != std::string::npos && address.find("::", gap + 1) != std::string::npos) return false;
  auto parseGroups = [](const std::string& part, bool last, std::vector<uint16_t>& groups) {
    if (part.empty()) return true;
    size_t from = 0;
    for (;;) {
      const size_t colon = part.find(':', from);
      const std::string group = part.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
      if (colon == std::string::npos && last && group.find('.') != std::string::npos) {
        // A dotted IPv4 ending: the last 32 bits.
        unsigned octets[4];
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
          size_t digits = 0;
          unsigned value = 0;
          while (at < group.size() && group[at] >= '0' && group[at] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(group[at++] - '0');
            ++digits;
          }
          if (digits == 0 || value > 255) return false;
          octets[i] = value;
          if (i < 3 && (at >= group.size() || group[at++] != '.')) return false;
        }
        if (at != group.size()) return false;
        groups.push_back(static_cast<uint16_t>(octets[0] << 8 | octets[1]));
        groups.push_back(static_cast<uint16_t>(octets[2] << 8 | octets[3]));
        return true;
      }
      if (group.empty() || group.size() > 4) return false;
      unsigned value = 0;
      for (char ch : group) {
        const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
      }
      groups.push_back(static_cast<uint16_t>(value));
      if (colon == std::string::npos) return true;
      from = colon + 1;
    }
  };
  if (gap == std::string::npos) {
    if (!parseGroups(address, true, head) || head.size() != 8) return false;
  } else {
    if (!parseGroups(address.substr(0, gap), false, head) || !parseGroups(address.substr(gap + 2), true, tail) ||
        head.size() + tail.size() > 7) {
      return false;
    }
  }
  uint16_t groups[8] = {};
  for (size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
  for (size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xff);
  }
  return true;
}

bool isSkippedRemote(const std::string& remoteIp) {
  if (startsWith(remoteIp, "127.") || startsWith(remoteIp, "0.0.0.0")) return true;
  static const char kMappedLoopback[] = "::ffff:127.";
  const size_t prefix = sizeof kMappedLoopback - 1;
  if (remoteIp.size() >= prefix &&
      std::equal(kMappedLoopback, kMappedLoopback + prefix, remoteIp.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return true;
  }
  uint8_t bytes[16];
  if (remoteIp.find(':') == std::string::npos || !parseIpv6(remoteIp, bytes)) return false;
  bool zeroUpTo10 = true;
  for (int i = 0; i < 10; ++i) zeroUpTo10 &= bytes[i] == 0;
  if (!zeroUpTo10) return false;
  const bool zero10To15 = bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0;
  if (zero10To15 && (bytes[15] == 0 || bytes[15] == 1)) return true;  // :: and ::1
  if (bytes[10] != 0xff || bytes[11] != 0xff) return false;
  // IPv4-mapped: loopback 127/8 and the unspecified 0.0.0.0.
  return bytes[12] == 127 || (bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0);
}

}  // namespace ymnetflowaction
