/*
 * Runs the file operations of `env()` against real files and checks both the result and what is
 * left on disk. The fixture supplies a scratch folder, which the tests fill and inspect mostly
 * through the standard library, so the calls under test are not their own witness. The helpers
 * `writeFile`, `readFile` and `listing` carry content and entries between the two sides. Where an
 * error code matters, `lastError()` is read straight after the failing call, before another call
 * can change it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform_test_support.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using test::wide;

// The temporary stream closes at the end of the statement, so the content is written before the
// next call looks at the file. A file already there is truncated.
void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file is there.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed listing is recorded as a test failure, yet the caller goes on with whatever was
// collected. A name reported twice keeps its first entry, so the map's size does not reveal
// duplicates.
std::map<wstring, DirEntry> listing(const fs::path& folder) {
  std::map<wstring, DirEntry> entries;
  EXPECT_TRUE(env().listDirectory(wide(folder), [&](const DirEntry& e) { entries.emplace(e.name, e); }));
  return entries;
}

class FilesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so names such as "sub" or "missing" can be
  // reused without meeting another test's files.
  test::ScratchFolder scratch_;
};

TEST_F(FilesTest, MoveNeverReplacesAnExistingTarget) {
  struct Case {
    const char* name;
    bool folderSource;
    bool targetExists;
  };
  const Case cases[] = {
      {"file-to-free-name", false, false},
      {"file-onto-file", false, true},
      {"folder-to-free-name", true, false},
      {"folder-onto-folder", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = scratch_ / (std::string(c.name) + "-from").c_str();
    const fs::path to = scratch_ / (std::string(c.name) + "-to").c_str();
    if (c.folderSource) {
      fs::create_directory(from);
      writeFile(from / "inside", "source");
      // The target folder stays empty on purpose: a plain POSIX rename silently replaces an empty
      // folder, so this case fails if the move relies on that call alone.
      if (c.targetExists) fs::create_directory(to);
    } else {
      writeFile(from, "source");
      if (c.targetExists) writeFile(to, "target");
    }
    const bool moved = env().moveFile(wide(from), wide(to));
    if (c.targetExists) {
      EXPECT_FALSE(moved);
      EXPECT_EQ(env().lastError(), kErrorAlreadyExists);
      EXPECT_TRUE(fs::exists(from));
      if (!c.folderSource) {
        EXPECT_EQ(readFile(to), "target");
      }
    } else {
      EXPECT_TRUE(moved);
      EXPECT_FALSE(fs::exists(from));
      // For a folder the content is read through the new path, which shows that its file moved
      // along with it.
      EXPECT_EQ(readFile(c.folderSource ? to / "inside" : to), "source");
    }
  }
}

TEST_F(FilesTest, ListingHasDotEntriesAttributesAndFullSizes) {
  // 5 GiB + 7 is 5368709127. A size cut to 32 bits would come out as 1073741831, so a lost upper
  // half cannot pass for the right value.
  constexpr uint64_t kBeyond4GiB = (uint64_t(5) << 30) + 7;
  fs::create_directory(scratch_ / "sub");
  writeFile(scratch_ / "small", "12345");
  { std::ofstream(scratch_ / "huge"); }
  fs::resize_file(scratch_ / "huge", kBeyond4GiB);  // sparse where it can be

  const auto entries = listing(scratch_.path());
  // Five are ".", "..", "sub", "small" and "huge". This has to be an ASSERT, as `at()` below
  // throws on a name that is absent.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(entries.at(YM_W(".")).isDirectory);
  EXPECT_TRUE(entries.at(YM_W("..")).isDirectory);
  EXPECT_TRUE(entries.at(YM_W("sub")).isDirectory);
  EXPECT_EQ(entries.at(YM_W("sub")).size, 0u);
  EXPECT_FALSE(entries.at(YM_W("small")).isDirectory);
  EXPECT_EQ(entries.at(YM_W("small")).size, 5u);
  EXPECT_EQ(entries.at(YM_W("huge")).size, kBeyond4GiB);
  EXPECT_EQ(env().fileSize(wide(scratch_ / "huge")), static_cast<int64_t>(kBeyond4GiB));
}

TEST_F(FilesTest, ListingThatCannotStartCallsNothing) {
  writeFile(scratch_ / "file", "x");
  // Two ways to fail: nothing stands at the path, or something does but is no folder.
  for (const auto& p : {scratch_ / "missing", scratch_ / "file"}) {
    bool called = false;
    EXPECT_FALSE(env().listDirectory(wide(p), [&](const DirEntry&) { called = true; })) << p;
    EXPECT_FALSE(called);
  }
}

TEST_F(FilesTest, FailuresReportWindowsErrorCodes) {
  const wstring missing = wide(scratch_ / "missing");
  EXPECT_FALSE(env().pathExists(missing));
  // Failure is -1 and not 0, since 0 is the size of an empty file.
  EXPECT_EQ(env().fileSize(missing), -1);
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  EXPECT_FALSE(env().deleteFile(missing));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  EXPECT_FALSE(env().deleteFile(wide(scratch_.path())));
  EXPECT_EQ(env().lastError(), kErrorAccessDenied) << "a folder is not deleted as a file";
  // The explicit length 3 keeps "x", NUL and "y" in the string; built from the literal alone it
  // would end after "x".
  EXPECT_FALSE(env().deleteFile(wstring(YM_W("x\0y"), 3))) << "an embedded NUL must not cut the path";
}

TEST_F(FilesTest, FoldersAreCreatedAsAChainAndRemovedOnlyWhenEmpty) {
  const fs::path deep = scratch_ / "a" / "b" / "c";
  EXPECT_TRUE(env().createDirectories(wide(deep)));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(env().createDirectories(wide(deep))) << "an existing chain is fine";
  EXPECT_TRUE(env().pathExists(wide(deep)));

  writeFile(scratch_ / "plain", "x");
  // The parent here is a plain file, so the chain cannot be continued below it.
  EXPECT_FALSE(env().createDirectories(wide(scratch_ / "plain" / "below")));

  // Must come before the removal of `deep`: "b" is refused only because it still contains "c".
  EXPECT_FALSE(env().removeDirectory(wide(scratch_ / "a" / "b")));
  EXPECT_TRUE(env().removeDirectory(wide(deep)));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_FALSE(env().removeDirectory(wide(scratch_ / "plain"))) << "a file is not a folder";
}

TEST_F(FilesTest, FolderIdentityTellsFoldersApart) {
  fs::create_directory(scratch_ / "one");
  fs::create_directory(scratch_ / "two");
  FolderIdentity one, oneAgain, two;
  ASSERT_TRUE(env().folderIdentity(wide(scratch_ / "one"), one));
  // The detour through "two" spells another path to the same folder, so an identity derived from
  // the path's text would differ here.
  ASSERT_TRUE(env().folderIdentity(wide(scratch_ / "two" / ".." / "one"), oneAgain));
  ASSERT_TRUE(env().folderIdentity(wide(scratch_ / "two"), two));
  EXPECT_EQ(one, oneAgain);
  EXPECT_NE(one, two);
  FolderIdentity none;
  EXPECT_FALSE(env().folderIdentity(wide(scratch_ / "missing"), none));
}

TEST_F(FilesTest, AnEntryIsDescribedAsItsFolderListsIt) {
  fs::create_directory(scratch_ / "sub");
  writeFile(scratch_ / "small", "12345");
  const auto listed = listing(scratch_.path());
  for (const char* name : {"sub", "small"}) {
    DirEntry entry{};
    ASSERT_TRUE(env().describeEntry(wide(scratch_ / name), entry)) << name;
    // The listing is the reference: both ways of asking must agree on name, kind and size.
    const DirEntry& expected = listed.at(wide(std::string(name)));
    EXPECT_EQ(entry.name, expected.name);
    EXPECT_EQ(entry.isDirectory, expected.isDirectory) << name;
    EXPECT_EQ(entry.size, expected.size) << name;
    EXPECT_FALSE(entry.isLink) << name;
  }
  DirEntry trailing{};
  // With a separator at the end, the text after the last one is empty; the name must still be
  // "sub".
  ASSERT_TRUE(env().describeEntry(wide(scratch_ / "sub") + kPathSeparator, trailing));
  EXPECT_EQ(trailing.name, wstring(YM_W("sub")));
  DirEntry none{};
  EXPECT_FALSE(env().describeEntry(wide(scratch_ / "missing"), none));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, AStoredNameIsTheEntrysOwn) {
  fs::create_directory(scratch_ / "Mixed");
  wstring stored;
  // Asked in the same case as created, so the test holds on file systems that ignore case and on
  // those that do not.
  ASSERT_TRUE(env().storedName(wide(scratch_ / "Mixed"), stored));
  EXPECT_EQ(stored, wstring(YM_W("Mixed")));
  EXPECT_FALSE(env().storedName(wide(scratch_ / "missing"), stored));
}

TEST_F(FilesTest, OnlyALinkIsRemovedAsALink) {
  fs::create_directory(scratch_ / "sub");
  writeFile(scratch_ / "file", "x");
  // A folder, a file and a missing name are all refused; the checks after the loop show that the
  // refusals removed nothing.
  for (const char* name : {"sub", "file", "missing"}) {
    EXPECT_FALSE(env().removeLink(wide(scratch_ / name))) << name;
  }
  EXPECT_TRUE(fs::is_directory(scratch_ / "sub"));
  EXPECT_EQ(readFile(scratch_ / "file"), "x");
}

TEST_F(FilesTest, AHeldFolderListsAndRemovesItsOwnFilesOnly) {
  fs::create_directories(scratch_ / "held" / "sub");
  writeFile(scratch_ / "held" / "a", "1");
  writeFile(scratch_ / "held" / "b", "22");
  writeFile(scratch_ / "held" / "sub" / "inner", "3");
  writeFile(scratch_ / "beside", "4");
  auto held = env().holdFolder(wide(scratch_ / "held"));
  ASSERT_NE(held, nullptr) << env().lastError();

  std::map<wstring, DirEntry> entries;
  ASSERT_TRUE(held->list([&](const DirEntry& e) { entries.emplace(e.name, e); }));
  // The listing by path serves as the reference for the one made through the held folder.
  const auto expected = listing(scratch_ / "held");
  ASSERT_EQ(entries.size(), expected.size());
  for (const auto& [name, entry] : expected) {
    EXPECT_EQ(entries.at(name).isDirectory, entry.isDirectory);
    EXPECT_EQ(entries.at(name).size, entry.size);
  }
  // Counts callbacks instead of filling a map, so an entry repeated in the second pass would show
  // as well.
  std::size_t again = 0;
  EXPECT_TRUE(held->list([&](const DirEntry&) { ++again; }));
  EXPECT_EQ(again, entries.size()) << "every listing starts from the first entry";

  EXPECT_TRUE(held->removeEntry(YM_W("a")));
  EXPECT_FALSE(fs::exists(scratch_ / "held" / "a"));
  // The last two would do harm if taken loosely: the path through ".." leads to a real file
  // outside the held folder, and "b" with a NUL, cut short, names a real file inside it. Both
  // files are read back below.
  const wstring refused[] = {YM_W("sub"), YM_W("missing"), YM_W(""), YM_W("."), YM_W(".."),
                             wstring(YM_W("..")) + kPathSeparator + YM_W("beside"), wstring(YM_W("b\0"), 2)};
  for (const wstring& name : refused) EXPECT_FALSE(held->removeEntry(name)) << toUtf8(name);
  EXPECT_TRUE(fs::exists(scratch_ / "held" / "sub" / "inner"));
  EXPECT_EQ(readFile(scratch_ / "held" / "b"), "22");
  EXPECT_EQ(readFile(scratch_ / "beside"), "4");
}

TEST_F(FilesTest, OnlyAFolderCanBeHeld) {
  writeFile(scratch_ / "file", "x");
  EXPECT_EQ(env().holdFolder(wide(scratch_ / "file")), nullptr);
  EXPECT_EQ(env().holdFolder(wide(scratch_ / "missing")), nullptr);
  // An empty path is refused too, and not taken as the current folder.
  EXPECT_EQ(env().holdFolder(wstring()), nullptr);
}

}  // namespace
}  // namespace ym::os
