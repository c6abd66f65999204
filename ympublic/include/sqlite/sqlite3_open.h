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
#pragma once

#include <exception>
#include <functional>
#include <string>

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

template <class Storage, int Version, int Preserve, class Lock>
class storage_t {
 public:
  storage_t(const Storage& s, const ym::wstring& lockName, const std::string& key)
      : storage(s), lock(lockName), get_storage([this, key]() -> Storage& { return get_storage_impl(key); }) {}
  storage_t(const storage_t&) = delete;
  storage_t& operator=(const storage_t&) = delete;

  Storage storage;
  Lock lock;
  std::function<Storage&()> get_storage;

  Storage& get_storage_impl(const std::string& key) {
    if (storage.retain_count() <= 0) {
      YM_LOG_AS(ym::log::kInfo, __PRETTY_FUNCTION__, "open sqlite file[", ym::log::path(storage.filename()),
                "]");
      open_storage(key);
    }
    return storage;
  }

  void open_storage(const std::string& key) {
    int version = -1;
    std::exception_ptr passing;
    try {
      if (!key.empty()) {
        storage.key(key);
        storage.kdf_iter(10000);
      }
      version = storage.user_version();
    } catch (const std::exception& e) {
      YM_LOG_AS(ym::log::kError, "sqlite_helper::open_storage", "open storage[",
                ym::log::path(storage.filename()), "], exception[", e.what(), "]");
      version = -1;
      if (!is_unreadable_file(e)) passing = std::current_exception();
    }
    if (!passing && version != Version && version != 0) {
      YM_LOG_AS(ym::log::kError, "sqlite_helper::open_storage", "storage[",
                ym::log::path(storage.filename()), "] version[", version, "], mismatch with[", Version,
                "], discard");
      discard();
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
};

}  // namespace sqlite_helper
