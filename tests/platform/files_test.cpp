#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform_test_support.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;
using test::wide;

void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<wstring, DirEntry> listing(const fs::path& folder) {
  std::map<wstring, DirEntry> entries;
  EXPECT_TRUE(env().listDirectory(wide(folder), [&](const DirEntry& e) { entries.emplace(e.name, e); }));
  return entries;
}

class FilesTest : public ::testing::Test {
 protected:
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
      EXPECT_EQ(readFile(c.folderSource ? to / "inside" : to), "source");
    }
  }
}

TEST_F(FilesTest, ListingHasDotEntriesAttributesAndFullSizes) {
  constexpr uint64_t kBeyond4GiB = (uint64_t(5) << 30) + 7;
  fs::create_directory(scratch_ / "sub");
  writeFile(scratch_ / "small", "12345");
  { std::ofstream(scratch_ / "huge"); }
  fs::resize_file(scratch_ / "huge", kBeyond4GiB);  // sparse where it can be

  const auto entries = listing(scratch_.path());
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
  for (const auto& p : {scratch_ / "missing", scratch_ / "file"}) {
    bool called = false;
    EXPECT_FALSE(env().listDirectory(wide(p), [&](const DirEntry&) { called = true; })) << p;
    EXPECT_FALSE(called);
  }
}

TEST_F(FilesTest, FailuresReportWindowsErrorCodes) {
  const wstring missing = wide(scratch_ / "missing");
  EXPECT_FALSE(env().pathExists(missing));
  EXPECT_EQ(env().fileSize(missing), -1);
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  EXPECT_FALSE(env().deleteFile(missing));
  EXPECT_EQ(env().lastError(), kErrorFileNotFound);
  EXPECT_FALSE(env().deleteFile(wide(scratch_.path())));
  EXPECT_EQ(env().lastError(), kErrorAccessDenied) << "a folder is not deleted as a file";
  EXPECT_FALSE(env().deleteFile(wstring(YM_W("x\0y"), 3))) << "an embedded NUL must not cut the path";
}

TEST_F(FilesTest, FoldersAreCreatedAsAChainAndRemovedOnlyWhenEmpty) {
  const fs::path deep = scratch_ / "a" / "b" / "c";
  EXPECT_TRUE(env().createDirectories(wide(deep)));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(env().createDirectories(wide(deep))) << "an existing chain is fine";
  EXPECT_TRUE(env().pathExists(wide(deep)));

  writeFile(scratch_ / "plain", "x");
  EXPECT_FALSE(env().createDirectories(wide(scratch_ / "plain" / "below")));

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
  ASSERT_TRUE(env().folderIdentity(wide(scratch_ / "two" / ".." / "one"), oneAgain));
  ASSERT_TRUE(env().folderIdentity(wide(scratch_ / "two"), two));
  EXPECT_EQ(one, oneAgain);
  EXPECT_NE(one, two);
  FolderIdentity none;
  EXPECT_FALSE(env().folderIdentity(wide(scratch_ / "missing"), none));
}

}  // namespace
}  // namespace ym::os
