// The texts the shared-store tests publish: version v is one letter
// repeated, its length fixed by the letter, so that a reader can tell a whole
// version from a torn one by looking at the text alone.
#pragma once

#include <cstddef>
#include <string>

namespace ymtest {

inline char letterOf(unsigned version) { return static_cast<char>('a' + version % 26); }

inline size_t lengthOf(char letter) { return 4096 + static_cast<size_t>(letter - 'a') * 8192; }

inline std::string version(unsigned v) { return std::string(lengthOf(letterOf(v)), letterOf(v)); }

// True when `text` is one whole version.
inline bool whole(const char* text, size_t length) {
  if (length == 0) return false;
  const char letter = text[0];
  if (letter < 'a' || letter > 'z' || length != lengthOf(letter)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != letter) return false;
  }
  return true;
}

}  // namespace ymtest
