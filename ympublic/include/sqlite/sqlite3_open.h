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
// Read-only (`sqlite::open_mode::read_only`, the readers' mode): nothing of
// the above that writes. The first `get_storage` runs steps 1-2 on
// read-only connections and then checks, changing nothing, that the version
// is Version and that every declared table is in the file as declared. A
// file that fails is refused with the reason (`read_refusal`): it is never
// discarded, stamped, put into WAL mode, synchronised or checkpointed, and
// the storage never opens again. A readable file keeps no connection of the
// open sequence: `opens_per_operation()` says that each operation retains
// the connection for its own duration, under the lock; only a connection
// that shares the file's log is then kept (`keep_if_sharing_log`,
// connection.h tells why).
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
#include <optional>
#include <string>
#include <type_traits>

#include "sqlite/cipher_key.h"
#include "sqlite/cipher_page_check.h"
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

// Why a read-only storage does not read its file.
enum class unreadable {
  missing,        // no file
  too_large,      // above the size a store may have
  wrong_key,      // no page opens under this key: another user's or seed's file
  damaged,        // the key is right, the file is not whole
  newer_version,  // user_version above this program's
  other_version,  // user_version below it
  other_tables,   // tables missing or other than declared
  cannot_open,    // the engine cannot open or read it now (detail: why)
};

struct read_refusal {
  unreadable reason = unreadable::cannot_open;
  std::string detail;  // the engine's message, the version, the tables, ...
};

// One sentence about the refusal, for a person: "it is damaged: ...".
inline std::string describe(const read_refusal& refusal, int readableVersion) {
  switch (refusal.reason) {
    case unreadable::missing: return "there is no database file";
    case unreadable::too_large:
      return "it is too large to be a store of this program (" + refusal.detail +
             " bytes, above 500 MiB); the add-in clears such a store when it opens it, a reader leaves it as it is";
    case unreadable::wrong_key:
      return "it does not open with this user's key: it is the database of another user or another security seed "
             "(wrong key or seed)";
    case unreadable::damaged: return "it is damaged: " + refusal.detail;
    case unreadable::newer_version:
      return "it is of a newer version (user_version " + refusal.detail + "; this program reads " +
             std::to_string(readableVersion) + ")";
    case unreadable::other_version:
      return "it is of another version (user_version " + refusal.detail + "; this program reads " +
             std::to_string(readableVersion) + ")";
    case unreadable::other_tables:
      return "its tables are not those of this version (" + refusal.detail + " missing or different)";
    case unreadable::cannot_open: return "it cannot be opened: " + refusal.detail;
  }
  return refusal.detail;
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

  storage_t(const Storage& s, const ym::wstring& lockName, const std::string& key,
            sqlite::open_mode mode = sqlite::open_mode::read_write)
      : storage(s),
        lock(make_file_lock<Lock>(lockName, s.filename())),
        get_storage([this, key]() -> Storage& { return get_storage_impl(key); }),
        passphrase_(key),
        mode_(mode) {
    storage.set_open_mode(mode);
  }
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
    if (mode_ == sqlite::open_mode::read_only) {
      if (!checked_ && !refusal_) {
        YM_LOG_AS(ym::log::kInfo, __PRETTY_FUNCTION__, "open sqlite file[", ym::log::path(storage.filename()),
                  "] read-only");
        open_begun_.store(true, std::memory_order_release);
        check_readable(key);
      }
      return storage;
    }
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

  // Read-only: whether the file was found readable, so that each operation
  // opens the connection for itself (call under the lock, after
  // `get_storage`).
  bool opens_per_operation() const { return mode_ == sqlite::open_mode::read_only && checked_ && !refusal_; }
  // Read-only, under the lock with an operation's connection open: one that
  // shares the file's log is kept for the storage's life, so that the log's
  // index is not rebuilt at every operation when no other connection holds
  // it; one that reads the file alone never is.
  void keep_if_sharing_log() {
    if (storage.shares_log() && !storage.is_opened_forever()) storage.open_forever();
  }
  sqlite::open_mode mode() const { return mode_; }
  // Why the file is not read; empty while unknown or readable.
  const std::optional<read_refusal>& refusal() const { return refusal_; }
  // Makes the storage refuse its file without looking at it (the size, the
  // place or the key already say why).
  void refuse(read_refusal why) { refusal_ = std::move(why); }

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
  // The read-only first open: steps 1-2, then the version and the tables,
  // on short-lived read-only connections. Sets `checked_` or `refusal_`.
  void check_readable(const std::string& key) {
    int version = -1;
    try {
      const bool opened_raw = !key.empty() && open_with_prepared_key(version);
      if (!opened_raw) {
        if (!key.empty()) {
          storage.key(key);
          storage.kdf_iter(kdf_iterations);
        }
        version = storage.user_version();
        // Each operation opens the file anew: with the raw key that costs
        // no derivation.
        if (!key.empty()) keep_raw_key(key);
      }
      if (version > Version) {
        refusal_ = read_refusal{unreadable::newer_version, std::to_string(version)};
      } else if (version != Version) {
        refusal_ = read_refusal{unreadable::other_version, std::to_string(version)};
      } else {
        std::string tables;
        for (const std::string& name : storage.tables_out_of_line()) tables += (tables.empty() ? "" : ", ") + name;
        if (!tables.empty()) refusal_ = read_refusal{unreadable::other_tables, tables};
      }
    } catch (const std::exception& e) {
      YM_LOG_AS(ym::log::kError, "sqlite_helper::open_storage", "open storage[",
                ym::log::path(storage.filename()), "] read-only, exception[", e.what(), "]");
      if (sqlite::is_error(e, SQLITE_NOTADB)) {
        refusal_ = unreadable_why(key, e.what());
      } else if (sqlite::is_error(e, SQLITE_CORRUPT)) {
        refusal_ = read_refusal{unreadable::damaged, e.what()};
      } else {
        refusal_ = read_refusal{unreadable::cannot_open, e.what()};
      }
    }
    checked_ = !refusal_;
    if (refusal_) storage.forget_key();
  }

  // A file whose first page the engine cannot read under `key`: a wrong key
  // when no later page authenticates under it either, damaged when one does.
  read_refusal unreadable_why(const std::string& key, const std::string& message) {
    cipher_salt salt{};
    uint8_t derived[kCipherKeyBytes];
    later_pages pages = later_pages::unknown;
    if (!key.empty() && read_cipher_salt(storage.filename(), salt) &&
        derive_cipher_key(key, salt, kdf_iterations, derived)) {
      pages = check_later_pages(storage.filename(), derived, salt);
    }
    wipe(derived, sizeof derived);
    switch (pages) {
      case later_pages::fail: return read_refusal{unreadable::wrong_key, message};
      case later_pages::authenticate:
        return read_refusal{unreadable::damaged, "its first page fails its check while later pages pass under this "
                                                 "key (" + message + ")"};
      case later_pages::unknown: break;
    }
    return read_refusal{unreadable::damaged, "it does not open under this user's key (wrong key or seed, or a "
                                             "damaged first page: " + message + ")"};
  }

  // Keeps the raw key of the file's salt for every later open.
  void keep_raw_key(const std::string& passphrase) {
    cipher_salt salt{};
    uint8_t derived[kCipherKeyBytes];
    if (read_cipher_salt(storage.filename(), salt) && derive_cipher_key(passphrase, salt, kdf_iterations, derived)) {
      std::string raw = raw_key_text(derived, salt);
      storage.keep_key(raw, kdf_iterations);
      wipe(raw);
    }
    wipe(derived, sizeof derived);
  }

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
  sqlite::open_mode mode_;
  bool checked_ = false;  // read-only: the file was found readable
  std::optional<read_refusal> refusal_;  // read-only: why it is not read
  std::atomic<bool> open_begun_{false};
  std::mutex prepared_mutex_;  // guards the four below
  bool prepared_ = false;
  std::string prepared_raw_;  // empty: open with the passphrase
  cipher_salt prepared_salt_{};
  passphrase_digest prepared_digest_{};
};

}  // namespace sqlite_helper
