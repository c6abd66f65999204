/*
 * Checks that preparing an owner-only file creates what is missing but keeps existing content,
 * that ownership is confirmed only for what exists, and that a bounded read delivers either the
 * whole file or nothing. Every test works in its own scratch folder and checks results through the
 * standard library instead of the calls under test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform_test_support.h"
#include "ym/platform/bounded_read.h"
#include "ym/platform/owner_only_file.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using test::wide;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OwnerOnlyFile, CreatesAMissingFileAndLeavesAnExistingOnesContent) {
  test::ScratchFolder scratch;
  const fs::path fresh = scratch / "fresh";
  ASSERT_TRUE(prepareOwnerOnlyFile(wide(fresh)));
  EXPECT_TRUE(fs::is_regular_file(fresh));
  EXPECT_EQ(fs::file_size(fresh), 0u);

  const fs::path existing = scratch / "existing";
  { std::ofstream(existing, std::ios::binary) << "kept as it is"; }
  ASSERT_TRUE(prepareOwnerOnlyFile(wide(existing)));
  EXPECT_EQ(readFile(existing), "kept as it is");

  EXPECT_FALSE(prepareOwnerOnlyFile(wide(scratch.path())));  // a folder
  // Only the last part of a path is created: a missing parent folder is a failure, not something
  // to be made on the way.
  EXPECT_FALSE(prepareOwnerOnlyFile(wide(scratch / "no-such-folder" / "file")));
}

TEST(OwnedByCaller, IsTrueOfWhatThisAccountMadeAndFalseOfWhatIsMissing) {
  test::ScratchFolder scratch;
  const fs::path file = scratch / "mine";
  ASSERT_TRUE(prepareOwnerOnlyFile(wide(file)));
  EXPECT_TRUE(ownedByCaller(wide(file)));
  EXPECT_TRUE(ownedByCaller(wide(scratch.path())));
  EXPECT_FALSE(ownedByCaller(wide(scratch / "missing")));
}

TEST(BoundedRead, ReadsAFileUpToItsBoundAndRefusesWhatIsLarger) {
  test::ScratchFolder scratch;
  const fs::path file = scratch / "list";
  const std::string text(1000, 'x');
  { std::ofstream(file, std::ios::binary) << text; }
  struct Case {
    size_t limit;
    BoundedRead outcome;
  };
  // The file holds 1000 bytes, so a limit of exactly 1000 still reads it and 999 is refused. A
  // limit of 0 is a real bound, not a way to ask for no limit.
  const Case cases[] = {{1000, BoundedRead::read}, {5000, BoundedRead::read}, {999, BoundedRead::tooLarge},
                        {0, BoundedRead::tooLarge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Starts non-empty so that a read that appends, or a refusal that leaves old text behind, is
    // caught.
    std::string out = "left over";
    EXPECT_EQ(readRegularFile(wide(file), c.limit, out), c.outcome);
    EXPECT_EQ(out, c.outcome == BoundedRead::read ? text : std::string());
  }

  const fs::path empty = scratch / "empty";
  { std::ofstream(empty, std::ios::binary); }
  std::string out = "left over";
  // Nothing fits within a limit of nothing: an empty file is a successful read even at 0.
  EXPECT_EQ(readRegularFile(wide(empty), 0, out), BoundedRead::read);
  EXPECT_EQ(out, "");
  EXPECT_EQ(readRegularFile(wide(scratch.path()), 5000, out), BoundedRead::notRegular);
  EXPECT_EQ(readRegularFile(wide(scratch / "missing"), 5000, out), BoundedRead::failed);
}

}  // namespace
}  // namespace ym::os
