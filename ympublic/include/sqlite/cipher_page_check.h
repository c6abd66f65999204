// Telling a wrong key from a damaged file, for a reader that must say why
// it cannot read one.
//
// The engine refuses both alike: the MAC of the first page fails, and it
// answers "file is encrypted or is not a database". Pages after the first
// tell them apart. Under the right key their MACs pass, so only the first
// page is damaged; under a wrong key every MAC fails.
//
// The layout is that of every file this engine writes with its defaults,
// which the add-in never changes: pages of 1024 bytes, each ending in a
// reserve of 48 bytes that starts with the page's 16-byte IV, followed by
// an HMAC-SHA1 of the page's encrypted bytes, its IV and its number as four
// little-endian bytes. The MAC key is PBKDF2-HMAC-SHA1 of the page key over
// the file's salt with every byte XOR 0x3a, 2 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "sqlite/cipher_key.h"

#if YM_CIPHER_LIBTOMCRYPT
#include <tomcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace sqlite_helper {

constexpr size_t kCipherPageBytes = 1024;
constexpr size_t kCipherReserveBytes = 48;
constexpr size_t kCipherIvBytes = 16;
constexpr size_t kCipherMacBytes = 20;
constexpr int kCipherMacKeyRounds = 2;
constexpr uint8_t kCipherMacSaltMask = 0x3a;
// The pages after the first that are looked at.
constexpr int64_t kCheckedLaterPages = 8;

enum class later_pages {
  authenticate,  // at least one passes: the key is right
  fail,          // every one looked at fails: another key
  unknown,       // none to look at (a file of one page), or they cannot be read
};

namespace detail {

inline bool mac_key(const uint8_t (&key)[kCipherKeyBytes], const cipher_salt& salt, uint8_t (&out)[kCipherKeyBytes]) {
  cipher_salt masked = salt;
  for (uint8_t& b : masked) b ^= kCipherMacSaltMask;
#if YM_CIPHER_LIBTOMCRYPT
  const int hash = register_hash(&sha1_desc);
  unsigned long length = kCipherKeyBytes;
  return hash >= 0 && pkcs_5_alg2(key, kCipherKeyBytes, masked.data(), masked.size(), kCipherMacKeyRounds, hash,
                                  out, &length) == CRYPT_OK;
#else
  return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key), static_cast<int>(kCipherKeyBytes),
                                masked.data(), static_cast<int>(masked.size()), kCipherMacKeyRounds,
                                static_cast<int>(kCipherKeyBytes), out) == 1;
#endif
}

// True when the page's MAC is the one its bytes and number give.
inline bool page_authenticates(const uint8_t (&macKey)[kCipherKeyBytes], const std::vector<uint8_t>& page,
                               uint32_t number) {
  const size_t covered = kCipherPageBytes - kCipherReserveBytes + kCipherIvBytes;
  std::vector<uint8_t> input(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(covered));
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<uint8_t>(number >> (8 * i)));
  uint8_t mac[64] = {};
#if YM_CIPHER_LIBTOMCRYPT
  const int hash = register_hash(&sha1_desc);
  unsigned long length = sizeof mac;
  if (hash < 0 || hmac_memory(hash, macKey, kCipherKeyBytes, input.data(), input.size(), mac, &length) != CRYPT_OK) {
    return false;
  }
#else
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), macKey, static_cast<int>(kCipherKeyBytes), input.data(), input.size(), mac, &length)) {
    return false;
  }
#endif
  return length >= kCipherMacBytes && std::memcmp(mac, page.data() + covered, kCipherMacBytes) == 0;
}

}  // namespace detail

// Looks at pages 2 to 9 of the encrypted file at `path` (UTF-8) under the
// page key `key` with the file's `salt`. The bytes are read through the
// engine's own file layer, as `read_cipher_salt` reads the salt, so that no
// descriptor of ours takes the process's locks on the file with it.
inline later_pages check_later_pages(const std::string& path, const uint8_t (&key)[kCipherKeyBytes],
                                     const cipher_salt& salt) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (path.empty() || vfs == nullptr || vfs->mxPathname <= 0 || vfs->szOsFile <= 0) return later_pages::unknown;
  std::vector<char> name(static_cast<size_t>(vfs->mxPathname) + 2, '\0');
  if (vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, name.data()) != SQLITE_OK) {
    return later_pages::unknown;
  }
  std::vector<std::max_align_t> space((static_cast<size_t>(vfs->szOsFile) + sizeof(std::max_align_t) - 1) /
                                      sizeof(std::max_align_t));
  auto* file = reinterpret_cast<sqlite3_file*>(space.data());
  file->pMethods = nullptr;
  int opened = 0;
  const int rc = vfs->xOpen(vfs, name.data(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &opened);
  if (file->pMethods == nullptr) return later_pages::unknown;
  later_pages answer = later_pages::unknown;
  sqlite3_int64 size = 0;
  uint8_t macKey[kCipherKeyBytes];
  if (rc == SQLITE_OK && file->pMethods->xFileSize(file, &size) == SQLITE_OK && detail::mac_key(key, salt, macKey)) {
    const int64_t pages = static_cast<int64_t>(size) / static_cast<int64_t>(kCipherPageBytes);
    std::vector<uint8_t> page(kCipherPageBytes);
    for (int64_t number = 2; number <= pages && number <= 1 + kCheckedLaterPages; ++number) {
      const sqlite3_int64 offset = (number - 1) * static_cast<sqlite3_int64>(kCipherPageBytes);
      if (file->pMethods->xRead(file, page.data(), static_cast<int>(page.size()), offset) != SQLITE_OK) break;
      if (detail::page_authenticates(macKey, page, static_cast<uint32_t>(number))) {
        answer = later_pages::authenticate;
        break;
      }
      answer = later_pages::fail;
    }
    wipe(macKey, sizeof macKey);
  }
  file->pMethods->xClose(file);
  return answer;
}

}  // namespace sqlite_helper
