// The frame every operation of NetworkActionDB runs in, and how its
// statements bind texts, integers and times. Shared by the files that hold
// the operations (network_action_db*.cpp); nothing else includes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "storage/network_action_db.h"

namespace ymnetflowaction {

// The frame of every operation: the process's turn where the database
// takes turns, then the lock, both for its whole duration (released on every
// way out), the lazy open, and `body` only when the connection is open;
// otherwise `notOpen` is the result. Without the lock nothing touches the
// file: the failure is logged and raised as a database error is.
template <class Result, class Body>
Result underLock(NetworkActionDB& db, Result notOpen, Body&& body) {
  if (!db.openable()) return notOpen;
  db.prepare_open();  // any key derivation happens here, before the lock
  std::unique_lock<std::recursive_mutex> turn;
  if (std::recursive_mutex* turns = db.turns()) turn = std::unique_lock<std::recursive_mutex>(*turns);
  Ym::IPLockGuard guard(db.lock);
  Storage& storage = db.get_storage();
  // A reader's connection lives for this operation only, and closes under
  // the lock like every use of the file.
  std::optional<sqlite::connection_ref> forThisOperation;
  if (db.opens_per_operation()) {
    forThisOperation.emplace(storage);
    db.keep_if_sharing_log();
  }
  if (storage.retain_count() <= 0) return notOpen;
  return body(storage);
}

template <class Body>
void underLock(NetworkActionDB& db, Body&& body) {
  underLock(db, true, [&](Storage& storage) {
    body(storage);
    return true;
  });
}

// A text bound for one step of `st`: the caller's string outlives it.
inline void bindText(sqlite::statement& st, int index, const std::string& text) {
  const int rc = sqlite3_bind_text(st.handle(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) sqlite::raise(sqlite3_db_handle(st.handle()), rc);
}

// Integers as the mapping binds them: signed 64-bit, unsigned keep their bits.
inline void bindInteger(sqlite::statement& st, int index, uint64_t value) {
  const int rc = sqlite3_bind_int64(st.handle(), index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) sqlite::raise(sqlite3_db_handle(st.handle()), rc);
}

// Times are stored as SQLite's signed 64-bit integers. A bound past the
// signed range (an open end such as UINT64_MAX) would otherwise be bound as
// a negative number and match nothing; no stored time comes near it.
inline uint64_t timeBound(uint64_t t) {
  return std::min<uint64_t>(t, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

template <class Row>
auto inRange(uint64_t start, uint64_t end) {
  return sqlite::c(&Row::timestamp) >= timeBound(start) && sqlite::c(&Row::timestamp) < timeBound(end);
}

template <class Row>
auto stampedBefore(uint64_t cutoff) {
  return sqlite::c(&Row::timestamp) < timeBound(cutoff);
}

}  // namespace ymnetflowaction
