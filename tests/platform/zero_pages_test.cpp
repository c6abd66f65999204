#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "ym/platform/zero_pages.h"

namespace ym::os {
namespace {

// The reader of the published list relies on every byte being zero: its
// text ends at the first NUL after what the store copied.
TEST(ZeroPages, ComeZeroedAndWritableToTheirLastByte) {
  const size_t size = 10485760 + 1;
  ZeroPages pages(size);
  ASSERT_NE(pages.data(), nullptr);
  EXPECT_EQ(pages.size(), size);
  for (size_t at : {size_t{0}, size / 2, size - 1}) {
    EXPECT_EQ(pages.data()[at], 0) << at;
    pages.data()[at] = 'x';
    EXPECT_EQ(pages.data()[at], 'x');
  }
}

TEST(ZeroPages, ARefusalIsBadAlloc) {
  EXPECT_THROW(ZeroPages(0), std::bad_alloc);
  EXPECT_THROW(ZeroPages(SIZE_MAX), std::bad_alloc);
}

}  // namespace
}  // namespace ym::os
