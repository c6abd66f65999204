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

// The reader's buffer is used again and again: what a read wrote goes back
// to the OS and reads as zero, while what lies beyond the pages given back
// stays as it was.
TEST(ZeroPages, PagesGivenBackReadAsZeroAndTheRestStays) {
  const size_t size = 10485760 + 1;
  ZeroPages pages(size);
  for (size_t at = 0; at < size; at += 1024) pages.data()[at] = 'x';
  pages.data()[size - 1] = 'z';
  ASSERT_TRUE(pages.discard(0));
  EXPECT_EQ(pages.data()[0], 'x') << "nothing given back";
  // A part of one page gives back that whole page, and no other.
  ASSERT_TRUE(pages.discard(10));
  EXPECT_EQ(pages.data()[0], 0);
  EXPECT_EQ(pages.data()[1024], 0) << "the rest of the first page";
  const size_t beyond = 1024 * 1024;
  EXPECT_EQ(pages.data()[beyond], 'x');
  ASSERT_TRUE(pages.discard(beyond));
  for (size_t at = 0; at < beyond; at += 1024) ASSERT_EQ(pages.data()[at], 0) << at;
  EXPECT_EQ(pages.data()[beyond], 'x');
  // More than the buffer holds is the whole buffer; it is usable afterwards.
  ASSERT_TRUE(pages.discard(size * 2));
  for (size_t at = 0; at < size; at += 1024) ASSERT_EQ(pages.data()[at], 0) << at;
  EXPECT_EQ(pages.data()[size - 1], 0);
  pages.data()[size - 1] = 'y';
  EXPECT_EQ(pages.data()[size - 1], 'y');
}

TEST(ZeroPages, ARefusalIsBadAlloc) {
  EXPECT_THROW(ZeroPages(0), std::bad_alloc);
  EXPECT_THROW(ZeroPages(SIZE_MAX), std::bad_alloc);
}

}  // namespace
}  // namespace ym::os
