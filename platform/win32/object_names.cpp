/*
 * Maps a requested name to the one a kernel object gets. The namespace prefix is measured first
 * and the rest checked; only a name that fails is hashed, twice, over all its units including the
 * prefix. No state or randomness enters, so processes asking for the same name arrive at the same
 * object name.
 */
#include "object_names.h"

#include <windows.h>

#include <cstdint>

namespace ym::os::win32 {
namespace {

// Two unrelated 64-bit hashes side by side; a name clash needs both to clash.
uint64_t fnv1a(wstring_view units) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (wchar_t unit : units) {
    // Low byte first: 0x0141 feeds 0x41, then 0x01.
    for (int shift = 0; shift < 16; shift += 8) {
      h ^= (static_cast<uint16_t>(unit) >> shift) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// Every step can be undone, so different inputs never share an output.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t mixedHash(wstring_view units) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ units.size();
  for (wchar_t unit : units) h = mix64(h + static_cast<uint16_t>(unit));
  return h;
}

void appendHex(std::wstring& out, uint64_t v) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  // Leading zeros stay, so each hash fills 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// "Global\" or "Local\" (any case): the one place a backslash may stand.
size_t namespacePrefixLength(wstring_view name) {
  for (wstring_view prefix : {wstring_view(L"Global\\"), wstring_view(L"Local\\")}) {
    if (name.size() < prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size() && same; ++i) {
      same = ::towlower(name[i]) == ::towlower(prefix[i]);
    }
    // The length includes the backslash: 7 or 6.
    if (same) return prefix.size();
  }
  return 0;
}

}  // namespace

std::wstring kernelObjectName(wstring_view name) {
  const size_t prefix = namespacePrefixLength(name);
  const wstring_view rest = name.substr(prefix);
  const bool acceptable = name.size() < MAX_PATH && rest.find(L'\\') == wstring_view::npos &&
                          rest.find(L'\0') == wstring_view::npos;
  if (acceptable) return std::wstring(name);
  // The result has at most 7 + 10 + 32 = 49 units, well under MAX_PATH.
  std::wstring out(name.substr(0, prefix));
  out += L"ym-object-";
  appendHex(out, fnv1a(name));
  appendHex(out, mixedHash(name));
  return out;
}

}  // namespace ym::os::win32
