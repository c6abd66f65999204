// Deriving a database key once and handing it to the engine in its raw form.
//
// The engine turns a passphrase into the page key with PBKDF2-HMAC-SHA1
// over the 16-byte salt that starts every encrypted file ("kdf_iter"
// rounds; 32 key bytes). Given instead the text x'<64 hex key><32 hex salt>'
// it takes key and salt as they are and derives nothing: the same file
// opens at the cost of a plain open. That text carries the salt, so it only
// fits the file whose first 16 bytes are that salt.
//
// `key_cache` keeps such texts for files the passphrase has opened in this
// process, by file path, salt and a digest of the passphrase. It lives in
// memory only, never reaches a log or a file, holds at most a few entries
// and wipes every text it lets go of.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <sqlite3.h>

#if YM_CIPHER_LIBTOMCRYPT
#include <tomcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace sqlite_helper {

constexpr size_t kCipherSaltBytes = 16;
constexpr size_t kCipherKeyBytes = 32;
using cipher_salt = std::array<uint8_t, kCipherSaltBytes>;
using passphrase_digest = std::array<uint8_t, 32>;

// Overwrites memory that held key material; not optimised away.
inline void wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size--) *p++ = 0;
}
inline void wipe(std::string& text) {
  if (!text.empty()) wipe(&text[0], text.size());
  text.clear();
}

// Every full derivation made here, for tests that count them.
inline std::atomic<unsigned>& cipher_key_derivations() {
  static std::atomic<unsigned> count{0};
  return count;
}

// The page key the engine derives from `passphrase` for a file of `salt`.
inline bool derive_cipher_key(const std::string& passphrase, const cipher_salt& salt, int iterations,
                              uint8_t (&key)[kCipherKeyBytes]) {
  if (passphrase.empty() || iterations <= 0) return false;
  cipher_key_derivations().fetch_add(1);
#if YM_CIPHER_LIBTOMCRYPT
  int hash = register_hash(&sha1_desc);
  if (hash < 0) return false;
  unsigned long length = kCipherKeyBytes;
  return pkcs_5_alg2(reinterpret_cast<const unsigned char*>(passphrase.data()),
                     static_cast<unsigned long>(passphrase.size()), salt.data(), salt.size(), iterations, hash, key,
                     &length) == CRYPT_OK &&
         length == kCipherKeyBytes;
#else
  return PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                                static_cast<int>(salt.size()), iterations, static_cast<int>(kCipherKeyBytes),
                                key) == 1;
#endif
}

// SHA-256 of the passphrase: what the cache keeps in its place.
inline bool digest_passphrase(const std::string& passphrase, passphrase_digest& out) {
#if YM_CIPHER_LIBTOMCRYPT
  hash_state state;
  return sha256_init(&state) == CRYPT_OK &&
         sha256_process(&state, reinterpret_cast<const unsigned char*>(passphrase.data()),
                        static_cast<unsigned long>(passphrase.size())) == CRYPT_OK &&
         sha256_done(&state, out.data()) == CRYPT_OK;
#else
  return SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), out.data()) !=
         nullptr;
#endif
}

// x'<key><salt>' in hexadecimal, the engine's raw key with its salt.
inline std::string raw_key_text(const uint8_t (&key)[kCipherKeyBytes], const cipher_salt& salt) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(3 + 2 * (kCipherKeyBytes + kCipherSaltBytes));
  text += "x'";
  for (uint8_t b : key) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  for (uint8_t b : salt) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  text += '\'';
  return text;
}

// The salt of the encrypted file at `path` (UTF-8): its first 16 bytes.
// False when the file is missing, shorter than a salt, a plain SQLite file,
// which carries no salt, or anything but a regular file (a link is
// followed, as the engine follows it).
//
// The type is checked before the open: opening a FIFO to read waits for a
// writer, and the caller holds a mutex meanwhile.
//
// The bytes are read through the engine's own file layer, never through a
// handle of our own. On POSIX a process's record locks on a file go with
// the first descriptor of that file it closes, whichever it was: closing a
// descriptor of ours would take away the locks of every connection this
// process has open on the database, and another process could then take
// the file as the last one on it, checkpoint and remove the log from under
// them. The engine's layer keeps such a descriptor open for as long as its
// connections hold locks on the file.
inline bool read_cipher_salt(const std::string& path, cipher_salt& salt) {
  static const char plain[kCipherSaltBytes] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  if (path.empty()) return false;
  std::error_code unknown;
  if (std::filesystem::status(std::filesystem::u8path(path), unknown).type() != std::filesystem::file_type::regular) {
    return false;
  }
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr || vfs->mxPathname <= 0 || vfs->szOsFile <= 0) return false;
  // The engine opens a database by its full name, and reads what follows
  // the name's end as its parameters: two zero bytes there say none.
  std::vector<char> name(static_cast<size_t>(vfs->mxPathname) + 2, '\0');
  if (vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, name.data()) != SQLITE_OK) return false;
  std::vector<std::max_align_t> space((static_cast<size_t>(vfs->szOsFile) + sizeof(std::max_align_t) - 1) /
                                     sizeof(std::max_align_t));
  auto* file = reinterpret_cast<sqlite3_file*>(space.data());
  file->pMethods = nullptr;
  int opened = 0;
  const int rc = vfs->xOpen(vfs, name.data(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &opened);
  // A layer that filled in its methods wants its close even after a failed open.
  if (file->pMethods == nullptr) return false;
  const bool read =
      rc == SQLITE_OK && file->pMethods->xRead(file, salt.data(), static_cast<int>(salt.size()), 0) == SQLITE_OK;
  file->pMethods->xClose(file);
  return read && std::memcmp(salt.data(), plain, sizeof plain) != 0;
}

// Raw key texts of files that their passphrase has opened in this process.
class key_cache {
 public:
  static constexpr size_t capacity = 8;

  static key_cache& instance() {
    static key_cache cache;
    return cache;
  }

  key_cache() = default;
  key_cache(const key_cache&) = delete;
  key_cache& operator=(const key_cache&) = delete;
  ~key_cache() { clear(); }

  // The text for this file, salt and passphrase into `raw`; false when none
  // is kept.
  bool find(const std::string& path, const cipher_salt& salt, const passphrase_digest& digest, std::string& raw) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->path == path && it->salt == salt && it->digest == digest) {
        entries_.splice(entries_.begin(), entries_, it);  // most recently used first
        raw = it->raw;
        return true;
      }
    }
    return false;
  }

  // Keeps `raw` for the file; the least recently used entry goes when full.
  void remember(const std::string& path, const cipher_salt& salt, const passphrase_digest& digest,
                const std::string& raw) {
    std::lock_guard<std::mutex> hold(mutex_);
    drop_locked(path);
    while (entries_.size() >= capacity) {
      wipe(entries_.back().raw);
      entries_.pop_back();
    }
    entries_.push_front(entry{path, salt, digest, raw});
  }

  // Lets go of every text kept for the file.
  void forget(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    drop_locked(path);
  }

  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (entry& e : entries_) wipe(e.raw);
    entries_.clear();
  }

  size_t size() {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_.size();
  }

 private:
  struct entry {
    std::string path;
    cipher_salt salt;
    passphrase_digest digest;
    std::string raw;
  };

  void drop_locked(const std::string& path) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->path == path) {
        wipe(it->raw);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::list<entry> entries_;
};

}  // namespace sqlite_helper
