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

namespace ym::log {

inline constexpr int kDetail = 1;
inline constexpr int kInfo = 2;
inline constexpr int kError = 4;

// The base library's writeLog, resolved now; null when unavailable.
using WriteFn = void (*)(int, const char*, int, const char*, const char*, size_t);
WriteFn resolveWriteLog();

// A folder whose own name must never reach the log: the security seed names
// one, and the database key is derived from the seed. `parent` is the folder
// it lies in. A path given to a message as `path(...)` that lies in such a
// folder is written with that folder's name as "***", whatever its length;
// the comparison ignores the case of ASCII letters, so a lower-cased path is
// masked too. Nothing else of any message is changed.
void addSecretFolder(ym::wstring_view parent, ym::wstring_view name);

// A message part that is a file or folder path, UTF-16 or UTF-8; it refers
// to the caller's text for the duration of the log call.
struct PathPart {
  ym::wstring_view wide;
  std::string_view utf8;
  bool isWide;
};
inline PathPart path(ym::wstring_view text) { return PathPart{text, {}, true}; }
inline PathPart path(std::string_view utf8) { return PathPart{{}, utf8, false}; }
// `text` with a secret folder (see addSecretFolder) it lies in written as "***".
ym::wstring maskSecretFolder(ym::wstring_view text);
std::string maskSecretFolder(std::string_view utf8);

inline void appendPart(std::string& out, std::string_view text) { out.append(text); }
inline void appendPart(std::string& out, const char* text) { out.append(text ? text : ""); }
inline void appendPart(std::string& out, const std::string& text) { out.append(text); }
inline void appendPart(std::string& out, ym::wstring_view text) { out.append(ym::os::toUtf8(text)); }
inline void appendPart(std::string& out, const ym::wstring& text) { out.append(ym::os::toUtf8(text)); }
inline void appendPart(std::string& out, const ym::wchar* text) {
  if (text) out.append(ym::os::toUtf8(text));
}
inline void appendPart(std::string& out, const PathPart& part) {
  if (part.isWide) {
    out.append(ym::os::toUtf8(maskSecretFolder(part.wide)));
  } else {
    out.append(maskSecretFolder(part.utf8));
  }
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
  const std::string message = buildMessage(parts...);
  fn(level, file, line, function, message.data(), message.size());
}

}  // namespace ym::log

// Logs under the calling function's own name.
#define YM_LOG(level, ...) ::ym::log::write((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
// Logs under a given function name.
#define YM_LOG_AS(level, function, ...) ::ym::log::write((level), __FILE__, __LINE__, (function), __VA_ARGS__)
