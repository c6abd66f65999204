// The log file as POSIX processes share it: its mode whatever the umask, and
// a file another process has moved aside while this one still writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string record(int n) { return "1\ta.cpp:" + std::to_string(100 + n) + "\tf\tabcde\n"; }

unsigned modeOf(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class LogFilePosix : public ::testing::Test {
 protected:
  void SetUp() override {
    Ym::Buffer* uuid = generateUuid();
    ASSERT_NE(uuid, nullptr);
    folder_ = fs::temp_directory_path() / ("ymcore-logfile-" + std::string(uuid->data(), uuid->size()));
    uuid->release();
    fs::create_directory(folder_);
    path_ = folder_ / "product.log";
    kept_ = folder_ / "product.log.1";
  }
  void TearDown() override {
    ymcore_ctl_set_log_file(nullptr);
    ymcore_ctl_set_log_rotation(32u * 1024 * 1024, 1);
    ::umask(previousUmask_);
    fs::remove_all(folder_);
  }
  fs::path folder_, path_, kept_;
  mode_t previousUmask_ = ::umask(0);  // every file is made under umask 000
};

TEST_F(LogFilePosix, EveryLogFileIsTheOwnersAloneUnderAnOpenUmask) {
  { std::ofstream(path_) << record(40); }
  ASSERT_EQ(modeOf(path_), 0666u);  // left by an earlier version
  ymcore_ctl_set_log_rotation(40, 1);
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  EXPECT_EQ(modeOf(path_), 0600u);
  for (int n = 0; n < 3; ++n) writeLog(1, "a.cpp", 100 + n, "f", "abcde", 5);
  ASSERT_TRUE(fs::exists(kept_));
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(kept_), 0600u);
  EXPECT_EQ(readFile(kept_), record(40) + record(0));
  EXPECT_EQ(readFile(path_), record(1) + record(2));
}

TEST_F(LogFilePosix, RefusesALinkInPlaceOfTheFile) {
  const fs::path elsewhere = folder_ / "elsewhere";
  { std::ofstream(elsewhere) << "someone else's\n"; }
  fs::create_symlink(elsewhere, path_);
  EXPECT_FALSE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  writeLog(1, "a.cpp", 1, "f", "abcde", 5);
  EXPECT_EQ(readFile(elsewhere), "someone else's\n");
}

TEST_F(LogFilePosix, AFileAnotherWriterStartedAfreshIsNotRotatedAgain) {
  ymcore_ctl_set_log_rotation(100, 1);
  ASSERT_TRUE(ymcore_ctl_set_log_file(path_.u8string().c_str()));
  for (int n = 0; n < 4; ++n) writeLog(1, "a.cpp", 100 + n, "f", "abcde", 5);
  // Another process sharing the log moved it aside and began a new file.
  fs::rename(path_, kept_);
  { std::ofstream(path_, std::ios::binary) << record(50); }
  writeLog(1, "a.cpp", 104, "f", "abcde", 5);  // still into the moved file
  writeLog(1, "a.cpp", 105, "f", "abcde", 5);  // past the bound: the name is found started afresh
  EXPECT_EQ(readFile(kept_), record(0) + record(1) + record(2) + record(3) + record(4));
  EXPECT_EQ(readFile(path_), record(50) + record(5));
  EXPECT_FALSE(fs::exists(folder_ / "product.log.2"));
}

}  // namespace
