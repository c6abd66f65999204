// UTF-8 and UTF-16 conversion for the POSIX backend (Windows converts with
// its own code-page functions).
//
// Ill-formed input follows the Unicode "maximal subpart" practice: every
// maximal prefix of a sequence that could still have become valid turns into
// one U+FFFD, and decoding resumes at the byte that broke it.
#include <cstdint>

#include "ym/platform/text.h"

namespace ym::os {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendUtf16(wstring& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

wstring fromUtf8(std::string_view text) {
  wstring out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80) {
      out.push_back(lead);
      continue;
    }
    // The range of the first continuation byte excludes overlong forms,
    // encoded surrogates and code points above U+10FFFF.
    int continuations = 0;
    uint32_t cp = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuations = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuations = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuations = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacement);
      continue;
    }
    bool complete = true;
    for (int k = 0; k < continuations; ++k) {
      const uint8_t c = i < n ? static_cast<uint8_t>(text[i]) : 0;
      if (i >= n || c < low || c > high) {
        complete = false;  // the byte that broke the sequence starts the next one
        break;
      }
      low = 0x80;
      high = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    if (complete) {
      appendUtf16(out, cp);
    } else {
      out.push_back(kReplacement);
    }
  }
  return out;
}

std::string toUtf8(wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t unit = static_cast<uint16_t>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
      const uint32_t second = static_cast<uint16_t>(text[++i]);
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00));
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace ym::os
