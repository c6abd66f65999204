// The connection of a storage: one file, one handle, a retain count.
//
// The file opens with sqlite3_open_v2 and exactly the flags
// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE (default VFS) when the count
// goes from 0 to 1, and closes with sqlite3_close when it goes from 1 to 0.
// A failed open keeps the count and the (failed) handle, so the caller
// decides whether that retain stands; statements on such a handle fail with
// the mapping layer's error. Not synchronised: the storage's users hold the
// database lock around every use.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

#include "sqlite/error.h"

namespace sqlite {

class connection_holder {
 public:
  static constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

  explicit connection_holder(std::string filename) : filename_(std::move(filename)) {}
  connection_holder(const connection_holder&) = delete;
  connection_holder& operator=(const connection_holder&) = delete;
  ~connection_holder() {
    if (db_) sqlite3_close(db_);
  }

  // Adds one retain. True when this call opened the file; raises (keeping
  // the retain) when the open failed.
  bool retain() {
    if (++retain_count_ != 1) return false;
    const int rc = sqlite3_open_v2(filename_.c_str(), &db_, open_flags, nullptr);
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

 private:
  std::string filename_;  // UTF-8
  sqlite3* db_ = nullptr;
  int retain_count_ = 0;
};

}  // namespace sqlite
