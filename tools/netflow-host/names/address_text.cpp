#include "names/address_text.h"

namespace netflowhost::names {

namespace {

std::string dotted(const uint8_t* four) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i) out += '.';
    out += std::to_string(four[i]);
  }
  return out;
}

}  // namespace

std::string addressText(uint8_t family, const std::array<uint8_t, 16>& a) {
  if (family == 4) return dotted(a.data());
  uint16_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = static_cast<uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
  // The longest run of two or more zero words (the first of equals) is "::".
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (words[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && words[j] == 0) ++j;
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  // Mapped (::ffff:a.b.c.d) is shown as plain IPv4, as the capture does.
  if (bestStart == 0 && bestLength == 5 && words[5] == 0xffff) return dotted(a.data() + 12);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    // The C library writes the old IPv4-compatible form with dots.
    if (i == 6 && bestStart == 0 && bestLength == 6) {
      out += dotted(a.data() + 12);
      break;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = words[i] >> shift & 0xF;
      if (nibble || started || shift == 0) {
        out += digits[nibble];
        started = true;
      }
    }
  }
  return out;
}

}  // namespace netflowhost::names
