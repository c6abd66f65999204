// UTF-8 and UTF-16 conversion with the system's code-page functions. Both
// replace ill-formed input with U+FFFD when no error flag is given.
#include <windows.h>

#include <climits>

#include "ym/platform/text.h"

namespace ym::os {

wstring fromUtf8(std::string_view text) {
  if (text.empty()) return wstring();
  if (text.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const int inLength = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, nullptr, 0);
  if (units <= 0) return wstring();
  wstring out(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, &out[0], units);
  return out;
}

std::string toUtf8(wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const int inLength = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, &out[0], bytes, nullptr, nullptr);
  return out;
}

}  // namespace ym::os
