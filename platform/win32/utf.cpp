// UTF-8 and UTF-16 conversion with the system's code-page functions.
//
// Well-formed runs go through MultiByteToWideChar / WideCharToMultiByte.
// How many U+FFFD an ill-formed UTF-8 sequence becomes differs between
// Windows versions (and Wine), so ill-formed bytes are replaced here by the
// Unicode "maximal subpart" practice, the same as on every other OS: each
// maximal prefix of a sequence that could still have become valid turns into
// one U+FFFD, and decoding resumes at the byte that broke it.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <new>

#include "ym/platform/text.h"

namespace ym::os {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

void checkLength(size_t length) {
  if (length > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
}

// Appends the system's conversion of well-formed UTF-8.
void appendConverted(wstring& out, const char* bytes, size_t length) {
  if (length == 0) return;
  const int n = static_cast<int>(length);
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes, n, nullptr, 0);
  if (units <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, 0, bytes, n, &out[at], units);
}

// The length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal subpart that must be replaced.
size_t sequenceAt(std::string_view text, size_t i, size_t& bad) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  if (lead < 0x80) return 1;
  size_t continuations = 0;
  uint8_t low = 0x80, high = 0xBF;  // the first continuation byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= continuations; ++k) {
    const uint8_t c = i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0;
    if (i + k >= text.size() || c < low || c > high) {
      bad = k;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return continuations + 1;
}

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

wstring fromUtf8(std::string_view text) {
  checkLength(text.size());
  wstring out;
  if (text.empty()) return out;
  const int n = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (units > 0) {
    out.resize(static_cast<size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, &out[0], units);
    return out;
  }
  // Ill-formed somewhere: well-formed runs to the system, the rest here.
  out.reserve(text.size());
  size_t runStart = 0, i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    const size_t length = sequenceAt(text, i, bad);
    if (length > 0) {
      i += length;
      continue;
    }
    appendConverted(out, text.data() + runStart, i - runStart);
    out.push_back(kReplacement);
    i += bad;
    runStart = i;
  }
  appendConverted(out, text.data() + runStart, i - runStart);
  return out;
}

std::string toUtf8(wstring_view text) {
  checkLength(text.size());
  if (text.empty()) return std::string();
  // Unpaired surrogates become U+FFFD before the system sees them.
  std::wstring clean(text);
  for (size_t i = 0; i < clean.size(); ++i) {
    const uint16_t unit = static_cast<uint16_t>(clean[i]);
    if (isHighSurrogate(unit) && i + 1 < clean.size() && isLowSurrogate(static_cast<uint16_t>(clean[i + 1]))) {
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      clean[i] = kReplacement;
    }
  }
  const int n = static_cast<int>(clean.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, clean.data(), n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, clean.data(), n, &out[0], bytes, nullptr, nullptr);
  return out;
}

}  // namespace ym::os
