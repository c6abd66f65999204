// Committed private pages: the system zero-fills each on its first touch and
// only then gives it room in the working set.
#include <windows.h>

#include <new>

#include "ym/platform/zero_pages.h"

namespace ym::os {

ZeroPages::ZeroPages(size_t size) : data_(nullptr), size_(size) {
  if (size == 0) throw std::bad_alloc();
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!pages) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
}

ZeroPages::~ZeroPages() { ::VirtualFree(data_, 0, MEM_RELEASE); }

}  // namespace ym::os
