// Private anonymous mappings: zero-filled on first touch.
#include "ym/platform/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

bool ZeroPages::discard(size_t bytes) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t length = std::min(size_, (bytes + page - 1) / page * page);
  if (length == 0) return true;
#if defined(__linux__)
  // Linux frees private anonymous pages at once and refills them with zeros
  // on the next touch; untouched pages cost nothing here.
  return ::madvise(data_, length, MADV_DONTNEED) == 0;
#else
  // Elsewhere the advice may keep the contents: fresh pages take their place.
  void* fresh = ::mmap(data_, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return fresh != MAP_FAILED;
#endif
}

}  // namespace ym::os
