// Names of folder entries made from bytes that need not be UTF-8.
#include <cstdint>

#include "ym/platform/text.h"

namespace ym::os {
namespace {

constexpr uint32_t kStandInBase = 0xF000;  // U+F000 + a byte or a refused character

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 when the byte there starts none.
size_t wellFormedAt(std::string_view text, size_t at, uint32_t& cp) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t continuations;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k <= continuations; ++k) {
    if (at + k >= text.size()) return 0;
    const auto c = static_cast<uint8_t>(text[at + k]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return continuations + 1;
}

void append(wstring& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar>(0xDC00 + (cp & 0x3FF)));
  }
}

// Characters this OS allows in no entry name (besides NUL and separators,
// which refuse the name as a whole).
bool refusedInNames(uint32_t cp) {
#if defined(_WIN32)
  if (cp < 0x20) return true;
  switch (cp) {
    case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
    default: return false;
  }
#else
  (void)cp;
  return false;
#endif
}

bool isSeparator(char ch) {
#if defined(_WIN32)
  return ch == '/' || ch == '\\';
#else
  return ch == '/';
#endif
}

}  // namespace

bool entryNameFromBytes(std::string_view bytes, wstring& out) {
  out.clear();
  if (bytes.empty() || bytes == "." || bytes == "..") return false;
#if defined(_WIN32)
  if (bytes.find_first_not_of(". ") == std::string_view::npos) return false;
#endif
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\0' || isSeparator(bytes[i])) return false;
    uint32_t cp = 0;
    const size_t length = wellFormedAt(bytes, i, cp);
    if (length == 0) {
      append(out, kStandInBase + static_cast<uint8_t>(bytes[i]));
      ++i;
      continue;
    }
    append(out, refusedInNames(cp) ? kStandInBase + cp : cp);
    i += length;
  }
  return true;
}

}  // namespace ym::os
