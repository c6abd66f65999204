// Log records through the base library's writeLog.
//
// A message is built from parts, each followed by one blank, and closed by a
// line feed: YM_LOG(kInfo, "close log db") writes "close log db " + "\n".
// Integers are written in decimal (signed types with their sign); wide texts
// are written as UTF-8. When ymcore.dll or its export is missing the record
// is skipped and nothing is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "ym/platform/text.h"

namespace Ym::log {

inline constexpr int kDetail = 1;
inline constexpr int kInfo = 2;
inline constexpr int kError = 4;

// The base library's writeLog, resolved now; null when unavailable.
using WriteFn = void (*)(int, const char*, int, const char*, const char*, size_t);
WriteFn resolveWriteLog();

// Texts that must never reach the log (key material such as the security
// seed, which some logged paths carry as a folder name). Every occurrence
// in a message, as given and lower-cased, is written as "***". Texts
// shorter than four bytes are not taken: they would mask ordinary words.
void addSecret(std::string_view secret);
// `message` with every registered secret masked.
std::string maskSecrets(std::string message);

inline void appendPart(std::string& out, std::string_view text) { out.append(text); }
inline void appendPart(std::string& out, const char* text) { out.append(text ? text : ""); }
inline void appendPart(std::string& out, const std::string& text) { out.append(text); }
inline void appendPart(std::string& out, ym::wstring_view text) { out.append(ym::os::toUtf8(text)); }
inline void appendPart(std::string& out, const ym::wstring& text) { out.append(ym::os::toUtf8(text)); }
inline void appendPart(std::string& out, const ym::wchar* text) {
  if (text) out.append(ym::os::toUtf8(text));
}
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, char>, int> = 0>
void appendPart(std::string& out, T number) {
  if constexpr (std::is_signed_v<T>) {
    out.append(std::to_string(static_cast<long long>(number)));
  } else {
    out.append(std::to_string(static_cast<unsigned long long>(number)));
  }
}

template <class... Parts>
std::string buildMessage(const Parts&... parts) {
  std::string out;
  ((appendPart(out, parts), out.push_back(' ')), ...);
  out.push_back('\n');
  return out;
}

template <class... Parts>
void write(int level, const char* file, int line, const char* function, const Parts&... parts) {
  WriteFn fn = resolveWriteLog();
  if (!fn) return;
  const std::string message = maskSecrets(buildMessage(parts...));
  fn(level, file, line, function, message.data(), message.size());
}

}  // namespace Ym::log

// Logs under the calling function's own name.
#define YM_LOG(level, ...) ::Ym::log::write((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
// Logs under a given function name.
#define YM_LOG_AS(level, function, ...) ::Ym::log::write((level), __FILE__, __LINE__, (function), __VA_ARGS__)
