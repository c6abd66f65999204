// A buffer of whole pages fresh from the OS, every byte zero.
//
// The OS hands such pages out on demand: one becomes part of the process's
// resident set only when it is first touched. A buffer sized for the largest
// text a caller can be given therefore costs only the pages the text fills.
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

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t size_;
};

}  // namespace ym::os
