/*
 * Hashes the UTF-8 path of the folder this module was loaded from, once on the first call, and
 * returns that same text from then on.
 */
#include "object_scope.h"

#include <cstdint>

#include "ym/platform/env.h"

namespace ymcore {

const std::string& objectScope() {
  static const std::string* scope = [] {
    const std::string folder =
        ym::os::toUtf8(ym::os::env().moduleDirectoryOf(reinterpret_cast<const void*>(&objectScope)));
    uint64_t digest = 1469598103934665603ull;  // FNV-1a
    for (const char c : folder) digest = (digest ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    static const char kHex[] = "0123456789abcdef";
    std::string text = "-";
    // Shifts 36 down to 0 in steps of 4 give ten digits, the low 40 bits of the digest.
    for (int shift = 36; shift >= 0; shift -= 4) text.push_back(kHex[(digest >> shift) & 0xF]);
    return new std::string(text);  // never destroyed: stores are used while the process ends
  }();
  return *scope;
}

}  // namespace ymcore
