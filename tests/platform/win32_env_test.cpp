// What only the Win32 backend does: module names, the roaming folder, the
// time-zone bias and the refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform_test_support.h"
#include "reparse_points.h"
#include "security_testing.h"

namespace ym::os {
namespace {

namespace fs = std::filesystem;

TEST(Win32Modules, WindowsModuleNamesStayAsTheyAre) {
  for (const wstring name : {YM_W("ymcore.dll"), YM_W("YMAPPS.DLL"), YM_W("module.base"), YM_W("")}) {
    EXPECT_EQ(env().moduleFileName(name), name);
  }
}

TEST(Win32Places, RoamingFolderIsAnExistingFolder) {
  const wstring folder = env().roamingAppDataFolder();
  ASSERT_FALSE(folder.empty()) << "error " << env().lastError();
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_NE(folder.back(), kPathSeparator);
}

TEST(Win32Time, BiasAndMidnightAgreeOutsideDaylightSaving) {
  const int32_t bias = env().timeZoneBiasMinutes();
  EXPECT_GE(bias, -14 * 60);
  EXPECT_LE(bias, 12 * 60);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t midnight = env().localMidnightSeconds();
  EXPECT_LE(midnight, now);
  EXPECT_GT(midnight + 86400 + 3600, now);
  // Local midnight lies on a whole day in local time: UTC = local + bias,
  // give or take the hour daylight saving may add.
  const int64_t rest = ((midnight - bias * 60) % 86400 + 86400) % 86400;
  EXPECT_TRUE(rest == 0 || rest == 86400 - 3600) << rest;
}

// Wine cannot make links, so the rule that turns a find record's attributes
// and reparse tag into DirEntry::isLink is checked with the system's own
// numbers.
TEST(Win32Links, OnlyNameSurrogateReparsePointsAreLinks) {
  constexpr uint32_t kReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr uint32_t kDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
  constexpr uint32_t kArchive = 0x20;        // FILE_ATTRIBUTE_ARCHIVE
  struct Case {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    bool link;
  };
  const Case cases[] = {
      {"symbolic link to a file", kArchive | kReparsePoint, 0xA000000Cu, true},    // IO_REPARSE_TAG_SYMLINK
      {"symbolic link to a folder", kDirectory | kReparsePoint, 0xA000000Cu, true},
      {"junction", kDirectory | kReparsePoint, 0xA0000003u, true},                 // IO_REPARSE_TAG_MOUNT_POINT
      {"cloud placeholder folder", kDirectory | kReparsePoint, 0x9000701Au, false},  // IO_REPARSE_TAG_CLOUD_7
      {"deduplicated file", kArchive | kReparsePoint, 0x80000013u, false},         // IO_REPARSE_TAG_DEDUP
      {"plain folder", kDirectory, 0, false},
      {"plain file with a stale tag", kArchive, 0xA000000Cu, false},  // no reparse point: the tag means nothing
  };
  for (const Case& c : cases) EXPECT_EQ(win32::isLinkEntry(c.attributes, c.tag), c.link) << c.what;
}

// NTFS matches names without regard to case and drops trailing dots and
// blanks; Wine does the same over its Unix folders. The stored name is the
// one the folder was made with.
TEST(Win32Files, AStoredNameIsTheOneTheFolderWasMadeWith) {
  test::ScratchFolder scratch;
  fs::create_directory(scratch / "Alice");
  for (const wchar_t* asked : {L"Alice", L"alice", L"ALICE", L"Alice.", L"Alice "}) {
    wstring stored;
    ASSERT_TRUE(env().storedName(test::wide(scratch.path()) + L"\\" + asked, stored)) << toUtf8(asked);
    EXPECT_EQ(stored, L"Alice") << toUtf8(asked);
  }
  DirEntry entry{};
  ASSERT_TRUE(env().describeEntry(test::wide(scratch / "Alice"), entry));
  EXPECT_FALSE(entry.isLink);
  EXPECT_FALSE(env().removeLink(test::wide(scratch / "Alice")));
  EXPECT_TRUE(fs::is_directory(scratch / "Alice"));
  wstring stored;
  EXPECT_FALSE(env().storedName(test::wide(scratch.path()) + L"\\A*", stored)) << "no wildcards";
}

TEST(Win32Process, RefusalWritesTitleAndTextThenExitsWithMinusOne) {
  ::_putenv("YM_NO_MESSAGE_BOX=1");  // nobody is there to close a box
  EXPECT_EXIT(env().refuseAndExit(YM_W("Error"), YM_W("Signature verification failed!\n\nLibrary : ymusers.dll")),
              ::testing::ExitedWithCode(-1), "Error: Signature verification failed!\n\nLibrary : ymusers.dll");
}

// The access lists of the mutexes, as the system keeps them: the shared
// forms let every account wait (and release) and nothing more; SYSTEM, the
// administrators and the creator keep full access; none is a null list.
TEST(Win32MutexSecurity, EachAccessReadsBackAsBuilt) {
  constexpr uint32_t kSynchronize = 0x00100000;     // SYNCHRONIZE
  constexpr uint32_t kModifyState = 0x00000001;     // MUTEX_MODIFY_STATE
  constexpr uint32_t kAllAccess = 0x001F0001;       // MUTEX_ALL_ACCESS
  const std::string creator = testing::currentAccountSid();
  ASSERT_FALSE(creator.empty());
  const std::vector<testing::AccessEntry> full = {
      {creator, 0, kAllAccess}, {"S-1-5-18", 0, kAllAccess}, {"S-1-5-32-544", 0, kAllAccess}};
  auto with = [&](uint32_t everyone) {
    auto entries = full;
    entries.push_back({"S-1-1-0", 0, everyone});
    return entries;
  };
  const wstring file = YM_W("C:\\netflow\\netflow.dat");
  struct Case {
    const char* what;
    std::function<std::unique_ptr<NamedMutex>(const wstring& name)> make;
    std::vector<testing::AccessEntry> expected;
  };
  const Case cases[] = {
      {"the lock of a file",
       [&](const wstring& n) { return env().openFileLock(n, file, MutexAccess::everyoneWaitsAndReleases); },
       with(kSynchronize | kModifyState)},
      {"every account waits and releases",
       [&](const wstring& n) { return env().createNamedMutex(n, MutexAccess::everyoneWaitsAndReleases); },
       with(kSynchronize | kModifyState)},
      {"every account waits", [&](const wstring& n) { return env().createNamedMutex(n, MutexAccess::everyoneWaits); },
       with(kSynchronize)},
      {"the owner only", [&](const wstring& n) { return env().createNamedMutex(n, MutexAccess::ownerOnly); }, full},
  };
  for (const Case& c : cases) {
    const wstring name = test::uniqueName("acl");
    auto mutex = c.make(name);
    ASSERT_NE(mutex, nullptr) << c.what << ": error " << env().lastError();
    testing::AccessList list;
    ASSERT_TRUE(testing::namedMutexAccessList(name, list)) << c.what;
    EXPECT_TRUE(list.present) << c.what;
    EXPECT_FALSE(list.null) << c.what;
    EXPECT_EQ(list.entries, c.expected) << c.what;
  }
}

// What a handle of each shared form may do: a second opener gets what
// Everyone is granted, and the wait-only form cannot release.
TEST(Win32MutexSecurity, HandlesOfTheSharedFormsAskForNoMoreThanEveryoneIsGranted) {
  const wstring waits = test::uniqueName("acl-waits");
  auto made = env().createNamedMutex(waits, MutexAccess::everyoneWaits);
  ASSERT_NE(made, nullptr);
  auto again = env().createNamedMutex(waits, MutexAccess::everyoneWaits);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->lock(), WaitResult::signalled);
  EXPECT_FALSE(again->unlock());
  EXPECT_EQ(env().lastError(), kErrorAccessDenied);

  const wstring shared = test::uniqueName("acl-shared");
  auto first = env().openFileLock(shared, YM_W("C:\\x.dat"), MutexAccess::everyoneWaitsAndReleases);
  auto second = env().openFileLock(shared, YM_W("C:\\x.dat"), MutexAccess::everyoneWaitsAndReleases);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->lock(), WaitResult::signalled);
  EXPECT_TRUE(first->unlock());
  EXPECT_EQ(second->lock(), WaitResult::signalled);
  EXPECT_TRUE(second->unlock());
}

}  // namespace
}  // namespace ym::os
