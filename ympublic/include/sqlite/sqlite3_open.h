// The encrypted database around a storage: lazy open, version check,
// discarding an unreadable file, write-ahead logging, schema upkeep.
//
// sqlite_helper::storage_t<Storage, Version, Preserve, Lock> holds, in this
// order, the storage, the inter-process lock and `get_storage`. Nothing is
// opened at construction. The first `get_storage` (called with the lock
// held) runs the open sequence:
//   1. with a key: store and apply it, then store and apply kdf_iter 10000;
//   2. read user_version (each of 1 and 2 on a short-lived connection);
//   3. a version other than 0 and Version discards the files;
//   4. keep the connection open for the object's life (from here on the
//      storage counts as open, even when this or a later step fails);
//   5. journal mode WAL, repeated at every later open;
//   6. stamp user_version = Version unless it was already;
//   7. synchronise the schema.
// A failure in steps 1–2 is logged. Only an unreadable file (SQLITE_NOTADB,
// SQLITE_CORRUPT: a wrong key, a damaged file, not a database) counts as
// version -1 and is discarded. A passing failure (busy, I/O, cannot open,
// out of memory) never destroys the file: nothing is discarded, the
// connection is kept (step 4) and the failure reaches the caller instead of
// steps 5–7, so nothing is stamped on a file whose version is unknown.
// Errors of steps 4–7 reach the caller as sqlite errors (see storage.h).
//
// Calling protocol of every user: take `lock`, call `get_storage()`, run
// statements only when `retain_count() > 0`, release the lock also when an
// error leaves.
//
// The key derivation need not run under the lock: `prepare_open()`, called
// before taking it, reads the file's salt and finds the raw key that the
// passphrase gave for it earlier in this process (see cipher_key.h), or
// derives it there and then. Steps 1-2 then apply that raw key in place of
// the passphrase, on the same connections. Should they fail with it (the
// file was replaced meanwhile, another key, a damaged file), nothing is
// logged or decided on that failure: steps 1-2 run again with the
// passphrase, and everything after them goes as it always did.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>

#include "sqlite/cipher_key.h"
#include "sqlite/error.h"
#include "sqlite/storage.h"
#include "ym/platform/env.h"
#include "ym/platform/text.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"

namespace sqlite_helper {

// A failure that says the file cannot be read under this key: only these
// justify throwing the file away.
inline bool is_unreadable_file(const std::exception& e) {
  return sqlite::is_error(e, SQLITE_NOTADB) || sqlite::is_error(e, SQLITE_CORRUPT);
}

// A fresh unique text from the base library; empty when unavailable. Only
// characters that are safe inside a file name are kept.
inline std::string fresh_unique_text() {
  std::string text;
  auto generate = ym::coreFunction<YmGenerateUuidFn>("generateUuid");
  if (!generate) return text;
  Ym::Buffer* buffer = generate();
  if (!buffer) return text;
  if (buffer->data()) {
    for (size_t i = 0; i < buffer->size(); ++i) {
      const char ch = buffer->data()[i];
      const bool safe = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        ch == '-' || ch == '_' || ch == '{' || ch == '}';
      if (safe) text.push_back(ch);
    }
  }
  buffer->release();
  return text;
}

// The lock of the database file `file`: a lock type that knows the file it
// guards is given it, so that every process of the file shares one.
template <class Lock>
Lock make_file_lock(const ym::wstring& lockName, const std::string& file) {
  if constexpr (std::is_constructible_v<Lock, const ym::wstring&, const ym::wstring&>) {
    return Lock(lockName, ym::os::fromUtf8(file));
  } else {
    return Lock(lockName);
  }
}

template <class Storage, int Version, int Preserve, class Lock>
class storage_t {
 public:
  // The iteration count every keyed connection applies.
  static constexpr int kdf_iterations = 10000;

  storage_t(const Storage& s, const ym::wstring& lockName, const std::string& key)
      : storage(s),
        lock(make_file_lock<Lock>(lockName, s.filename())),
        get_storage([this, key]() -> Storage& { return get_storage_impl(key); }),
        passphrase_(key) {}
  storage_t(const storage_t&) = delete;
  storage_t& operator=(const storage_t&) = delete;
  ~storage_t() {
    wipe(prepared_raw_);
    wipe(passphrase_);
  }

  Storage storage;
  Lock lock;
  std::function<Storage&()> get_storage;

  // Makes the first open derive nothing under the lock: reads the file's
  // salt and takes the raw key the passphrase gave for it in this process,
  // or derives it now. Called without the lock, before each use; once the
  // open has begun it does nothing. Any thread may call it.
  void prepare_open() {
    if (open_begun_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(prepared_mutex_);
    if (prepared_ || open_begun_.load(std::memory_order_acquire)) return;
    prepared_ = true;
    if (passphrase_.empty()) return;
    cipher_salt salt{};
    passphrase_digest digest{};
    if (!read_cipher_salt(storage.filename(), salt) || !digest_passphrase(passphrase_, digest)) return;
    std::string raw;
    if (key_cache::instance().find(storage.filename(), salt, digest, raw)) {
      prepared_raw_ = std::move(raw);
    } else {
      uint8_t derived[kCipherKeyBytes];
      if (derive_cipher_key(passphrase_, salt, kdf_iterations, derived)) prepared_raw_ = raw_key_text(derived, salt);
      wipe(derived, sizeof derived);
    }
    prepared_salt_ = salt;
    prepared_digest_ = digest;
  }

  Storage& get_storage_impl(const std::string& key) {
    if (storage.retain_count() <= 0) {
      YM_LOG_AS(ym::log::kInfo, __PRETTY_FUNCTION__, "open sqlite file[", ym::log::path(storage.filename()),
                "]");
      open_begun_.store(true, std::memory_order_release);
      open_storage(key);
    }
    return storage;
  }

  void open_storage(const std::string& key) {
    int version = -1;
    std::exception_ptr passing;
    const bool opened_raw = !key.empty() && open_with_prepared_key(version);
    if (!opened_raw) {
      try {
        if (!key.empty()) {
          storage.key(key);
          storage.kdf_iter(kdf_iterations);
        }
        version = storage.user_version();
      } catch (const std::exception& e) {
        YM_LOG_AS(ym::log::kError, "sqlite_helper::open_storage", "open storage[",
                  ym::log::path(storage.filename()), "], exception[", e.what(), "]");
        version = -1;
        if (!is_unreadable_file(e)) passing = std::current_exception();
      }
    }
    if (!passing && version != Version && version != 0) {
      YM_LOG_AS(ym::log::kError, "sqlite_helper::open_storage", "storage[",
                ym::log::path(storage.filename()), "] version[", version, "], mismatch with[", Version,
                "], discard");
      discard();
      // The file made in its place draws a salt of its own, as it would
      // have without the raw key, which carries the old file's salt.
      if (opened_raw) storage.keep_key(key, kdf_iterations);
    }
    storage.open_forever();
    if (passing) std::rethrow_exception(passing);
    storage.journal_mode(sqlite::journal_mode::wal);
    if (version != Version) storage.user_version(Version);
    storage.sync_schema(Preserve != 0);
  }

  // Removes the "-shm", "-wal" and main files; true when the main file is
  // gone or moved aside.
  bool discard() {
    const std::string unique = fresh_unique_text();
    const ym::wstring name = ym::os::fromUtf8(storage.filename());
    discard_impl(name + YM_W("-shm"), unique);
    discard_impl(name + YM_W("-wal"), unique);
    return discard_impl(name, unique);
  }

  // Deletes `path`, or else moves it to path + ".discard-" + unique (never
  // replacing a file); true when it no longer stands at `path`.
  static bool discard_impl(const ym::wstring& path, const std::string& unique) {
    auto& env = ym::os::env();
    if (!env.pathExists(path)) return true;
    if (env.deleteFile(path)) return true;
    const uint32_t deleteError = env.lastError();
    YM_LOG_AS(ym::log::kError, "sqlite_helper::discard_impl", "delete file[", ym::log::path(path), "], error[",
              deleteError, "]");
    const ym::wstring target = path + YM_W(".discard-") + ym::os::fromUtf8(unique);
    if (env.moveFile(path, target)) return true;
    const uint32_t moveError = env.lastError();
    YM_LOG_AS(ym::log::kError, "sqlite_helper::discard_impl", "rename file[", ym::log::path(target), "], error[",
              moveError, "]");
    return false;
  }

 private:
  // Steps 1-2 with the raw key that `prepare_open` found; true when they
  // read the version. On failure nothing is logged and no key is stored any
  // more, for the caller to run them anew with the passphrase.
  bool open_with_prepared_key(int& version) {
    std::string raw;
    cipher_salt salt{};
    passphrase_digest digest{};
    {
      std::lock_guard<std::mutex> hold(prepared_mutex_);
      raw.swap(prepared_raw_);
      salt = prepared_salt_;
      digest = prepared_digest_;
    }
    if (raw.empty()) return false;
    bool opened = false;
    try {
      storage.key(raw);
      storage.kdf_iter(kdf_iterations);
      version = storage.user_version();
      opened = true;
    } catch (const std::exception&) {
    }
    if (opened) {
      key_cache::instance().remember(storage.filename(), salt, digest, raw);
    } else {
      key_cache::instance().forget(storage.filename());
      storage.forget_key();
    }
    wipe(raw);
    return opened;
  }

  std::string passphrase_;  // the bound key, for `prepare_open`
  std::atomic<bool> open_begun_{false};
  std::mutex prepared_mutex_;  // guards the four below
  bool prepared_ = false;
  std::string prepared_raw_;  // empty: open with the passphrase
  cipher_salt prepared_salt_{};
  passphrase_digest prepared_digest_{};
};

}  // namespace sqlite_helper
