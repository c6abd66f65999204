// The connection of a storage: one file, one handle, a retain count.
//
// The file opens with sqlite3_open_v2 when the count goes from 0 to 1, and
// closes with sqlite3_close when it goes from 1 to 0. A failed open keeps
// the count and the (failed) handle, so the caller decides whether that
// retain stands; statements on such a handle fail with the mapping layer's
// error. Not synchronised: the storage's users hold the database lock
// around every use.
//
// Read-write (the add-in's own): exactly the flags SQLITE_OPEN_READWRITE |
// SQLITE_OPEN_CREATE, the default VFS, the file name as it is.
//
// Read-only (the readers'): the file is opened by URI with "mode=ro", so the
// engine holds it read-only and can neither write, create nor checkpoint
// it. How the write-ahead log stands beside it decides the rest, each time
// the file opens:
//   - no log, or an empty one: "immutable=1", the file alone is the whole
//     database, and the engine makes no log or index file of its own;
//   - a log with changes and its index (-shm): the log is shared as any
//     reader shares it; an index the process may not write is read only
//     ("readonly_shm=1");
//   - a log with changes but no index: refused (SQLITE_CANTOPEN), since
//     reading it would create the index beside the user's file;
//   - an empty file: refused likewise (the engine would delete its log).
// Immutable means the engine takes no file locks and trusts its cache: such
// a connection is therefore only ever kept for one operation under the
// database lock (see sqlite3_open.h). One that shares the log may be kept:
// the engine checks its cache against the log's index at every read.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

#include "sqlite/error.h"
#include "ym/platform/env.h"
#include "ym/platform/text.h"

namespace sqlite {

enum class open_mode { read_write, read_only };

class connection_holder {
 public:
  static constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  static constexpr int read_only_flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;

  explicit connection_holder(std::string filename, open_mode mode = open_mode::read_write)
      : filename_(std::move(filename)), mode_(mode) {}
  connection_holder(const connection_holder&) = delete;
  connection_holder& operator=(const connection_holder&) = delete;
  ~connection_holder() {
    if (db_) sqlite3_close(db_);
  }

  // Adds one retain. True when this call opened the file; raises (keeping
  // the retain) when the open failed.
  bool retain() {
    if (++retain_count_ != 1) return false;
    if (mode_ == open_mode::read_write) {
      const int rc = sqlite3_open_v2(filename_.c_str(), &db_, open_flags, nullptr);
      if (rc != SQLITE_OK) raise(db_, rc);
      return true;
    }
    const std::string uri = read_only_uri();  // raises when the log cannot be shared
    shares_log_ = uri.find("immutable=1") == std::string::npos;
    const int rc = sqlite3_open_v2(uri.c_str(), &db_, read_only_flags, nullptr);
    if (rc != SQLITE_OK) raise(db_, rc);
    return true;
  }

  void release() {
    if (--retain_count_ == 0 && db_) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }

  sqlite3* get() const { return db_; }
  int retain_count() const { return retain_count_; }
  const std::string& filename() const { return filename_; }
  open_mode mode() const { return mode_; }
  // Read-only: whether the open connection shares the file's log (false:
  // it reads the file alone, immutable).
  bool shares_log() const { return db_ != nullptr && mode_ == open_mode::read_only && shares_log_; }
  // Only before the first open.
  void set_mode(open_mode mode) { mode_ = mode; }

  // The URI a read-only open uses now (see the top of this file).
  std::string read_only_uri() const {
    std::string uri = "file:";
    if (!filename_.empty() && filename_[0] == '/') uri += "//";  // an empty authority before the path
    for (char ch : filename_) {
      if (ch == '%') uri += "%25";
      else if (ch == '?') uri += "%3f";
      else if (ch == '#') uri += "%23";
      else uri += ch;
    }
    uri += "?mode=ro";
    ym::os::Env& env = ym::os::env();
    // An empty file with a log beside it would make the engine delete the
    // log as stale.
    if (env.fileSize(ym::os::fromUtf8(filename_)) == 0) throw sqlite_error(SQLITE_CANTOPEN, "the file is empty");
    const ym::wstring log = ym::os::fromUtf8(filename_ + "-wal");
    if (env.fileSize(log) <= 0) return uri + "&immutable=1";
    const std::string index = filename_ + "-shm";
    if (!env.pathExists(ym::os::fromUtf8(index))) {
      throw sqlite_error(SQLITE_CANTOPEN, "its log " + filename_ + "-wal holds changes but its index " + index +
                                              " is missing; a reader does not make one (the add-in does at its "
                                              "next open)");
    }
    return may_write(index) ? uri : uri + "&readonly_shm=1";
  }

 private:
  // Whether this process may write the file, as the engine's own layer
  // answers it (no descriptor of ours is opened).
  static bool may_write(const std::string& path) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    int writable = 0;
    if (!vfs || vfs->xAccess(vfs, path.c_str(), SQLITE_ACCESS_READWRITE, &writable) != SQLITE_OK) return false;
    return writable != 0;
  }

  std::string filename_;  // UTF-8
  open_mode mode_;
  bool shares_log_ = false;
  sqlite3* db_ = nullptr;
  int retain_count_ = 0;
};

}  // namespace sqlite
