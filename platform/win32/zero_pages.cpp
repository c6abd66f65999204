// Committed private pages: the system zero-fills each on its first touch and
// only then gives it room in the working set.
#include <windows.h>

#include <algorithm>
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

// Decommitting frees the pages; committing them again (the range stays
// reserved) gives pages the system zero-fills on their first touch. A reset
// (MEM_RESET, DiscardVirtualMemory) would leave the contents undefined.
bool ZeroPages::discard(size_t bytes) {
  static const size_t page = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return static_cast<size_t>(info.dwPageSize);
  }();
  const size_t length = std::min(size_, (bytes + page - 1) / page * page);
  if (length == 0) return true;
  if (!::VirtualFree(data_, length, MEM_DECOMMIT)) return false;
  return ::VirtualAlloc(data_, length, MEM_COMMIT, PAGE_READWRITE) == data_;
}

}  // namespace ym::os
