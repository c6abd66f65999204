#include "shared_object_names.h"

#include <unistd.h>

#include <cstdint>

namespace ym::os::posix {
namespace {

// Two unrelated 64-bit hashes side by side; a name clash needs both to clash.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t mixedHash(const std::string& bytes) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes.size();
  for (unsigned char c : bytes) h = mix64(h + c);
  return h;
}

void appendHex(std::string& out, uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

}  // namespace

std::string sharedObjectName(const char* prefix, wstring_view name) {
  // The UTF-16 units themselves, not their UTF-8 form: two names that differ
  // only in an unpaired surrogate must stay apart.
  std::string bytes;
  bytes.reserve(name.size() * 2);
  for (char16_t unit : name) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  std::string out(prefix);
  appendHex(out, fnv1a(bytes));
  appendHex(out, mixedHash(bytes));
  return out;
}

std::string mutexObjectName(wstring_view name, unsigned uid) {
  return sharedObjectName((std::string(kMutexObjectPrefix) + std::to_string(uid) + "-").c_str(), name);
}

std::string mutexObjectName(wstring_view name) { return mutexObjectName(name, ::geteuid()); }

std::string regionObjectName(wstring_view name) {
  return sharedObjectName((std::string(kRegionObjectPrefix) + std::to_string(::geteuid()) + "-").c_str(), name);
}

}  // namespace ym::os::posix
