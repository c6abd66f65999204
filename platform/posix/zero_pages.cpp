// Private anonymous mappings: zero-filled on first touch.
#include "ym/platform/zero_pages.h"

#include <sys/mman.h>

#include <new>

namespace ym::os {

ZeroPages::ZeroPages(size_t size) : data_(nullptr), size_(size) {
  if (size == 0) throw std::bad_alloc();
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // Where the system hands out huge pages unasked, one touch would make 2 MiB
  // resident; a kernel without them refuses the advice, which changes nothing.
  ::madvise(mapped, size, MADV_NOHUGEPAGE);
  data_ = static_cast<char*>(mapped);
}

ZeroPages::~ZeroPages() { ::munmap(data_, size_); }

}  // namespace ym::os
