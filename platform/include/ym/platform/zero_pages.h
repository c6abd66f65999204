// A buffer of whole pages fresh from the OS, every byte zero.
//
// The OS hands such pages out on demand: one becomes part of the process's
// resident set only when it is first touched. A buffer sized for the largest
// text a caller can be given therefore costs only the pages the text fills,
// and once its pages are given back (discard) it costs nothing but its
// address range, which it keeps.
#pragma once

#include <cstddef>

namespace ym::os {

class ZeroPages {
 public:
  // Throws std::bad_alloc when the OS refuses (a size of 0 included).
  explicit ZeroPages(size_t size);
  ~ZeroPages();
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // Gives the pages that hold the first `bytes` bytes (at most the whole
  // buffer) back to the OS: they read as zero afterwards and take room again
  // only when touched. False when the OS refused; the buffer must then not
  // be used until a later call succeeds (on Windows its pages may be left
  // without memory behind them).
  bool discard(size_t bytes);

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t size_;
};

}  // namespace ym::os
