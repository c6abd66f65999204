// The replaced global allocation functions. They are exported, so that the
// stand-in libraries' allocations come here as well and every block is
// freed by the function family that made it.
#include "support/counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ym/platform/export.h"

namespace ymbench::heap {
namespace {

// Both counters hold the sizes malloc_usable_size reports, not the sizes requested, so release()
// can subtract exactly what allocate() added without storing a size beside the block.
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* allocate(size_t size) {
  // malloc(0) may return null, which the callers would take for exhausted memory, so an empty
  // request gets one byte.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  const size_t now = live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                     malloc_usable_size(block);
  size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`. With now 500 and seen 400, another thread storing 600 makes
  // the exchange fail, and the loop ends because 500 is no longer higher.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return block;
}

void release(void* block) {
  if (!block) return;
  // The size has to be read before free(), after which the block may not be examined.
  live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

size_t liveBytes() { return live.load(); }
size_t peakBytes() { return peak.load(); }
// Starts from the live bytes, not zero, so the peak is never below what is already allocated.
void resetPeak() { peak.store(live.load()); }

}  // namespace ymbench::heap

using ymbench::heap::allocate;
using ymbench::heap::release;

YM_EXPORT void* operator new(size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
YM_EXPORT void* operator new[](size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
YM_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
YM_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
YM_EXPORT void operator delete(void* block) noexcept { release(block); }
YM_EXPORT void operator delete[](void* block) noexcept { release(block); }
YM_EXPORT void operator delete(void* block, size_t) noexcept { release(block); }
YM_EXPORT void operator delete[](void* block, size_t) noexcept { release(block); }
YM_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
YM_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
