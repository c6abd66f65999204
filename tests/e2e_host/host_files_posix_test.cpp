// The host's own files on POSIX: owner-only whatever the umask, a log that
// starts afresh at its bound, and lists to publish that are no files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host_process.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::scenarioPath;
using ymtest::TemporaryFolder;
namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs with umask 000 (which the program inherits), then puts it back.
HostRun runUnderOpenUmask(const std::vector<std::string>& arguments) {
  const mode_t previous = ::umask(0);
  HostRun run = runHost(arguments);
  ::umask(previous);
  return run;
}

TEST(HostFiles, EverythingTheHostMakesIsTheOwnersAloneUnderUmaskZero) {
  TemporaryFolder top;
  const fs::path home = top.path() / "home";
  const HostRun run = runUnderOpenUmask({"run", scenarioPath("one_increment.json").string(), "--home", home.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The settings hold the merge watermark; the list the applications the
  // session set up.
  for (const char* file : {"settings.json", "product.log", "netflow-host/apps.json"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(home / file));
    EXPECT_EQ(modeOf(home / file), 0600u);
  }
  EXPECT_EQ(modeOf(home), 0700u);
  size_t folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    SCOPED_TRACE(entry.path().string());
    if (entry.is_directory()) {
      ++folders;
      EXPECT_EQ(modeOf(entry.path()), 0700u);
    } else {
      EXPECT_EQ(modeOf(entry.path()) & 0022u, 0u);  // nobody else may write
    }
  }
  EXPECT_GE(folders, 5u);  // .config, netflow-host, events, apps, Documents...
}

TEST(HostFiles, TheLogStartsAfreshAtTheConfiguredSize) {
  TemporaryFolder top;
  const fs::path home = top.path() / "home";
  ASSERT_EQ(::setenv("NETFLOW_HOST_LOG_LIMIT", "2K", 1), 0);
  const HostRun run = runUnderOpenUmask({"run", scenarioPath("one_increment.json").string(), "--home", home.string()});
  ::unsetenv("NETFLOW_HOST_LOG_LIMIT");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path log = home / "product.log", older = home / "product.log.1";
  ASSERT_TRUE(fs::exists(older)) << "a session writes more than 2 KiB of records";
  EXPECT_FALSE(fs::exists(home / "product.log.2"));
  for (const fs::path& file : {log, older}) {
    SCOPED_TRACE(file.string());
    EXPECT_LE(fs::file_size(file), 2048u);
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_EQ(modeOf(file), 0600u);
  }

  ASSERT_EQ(::setenv("NETFLOW_HOST_LOG_LIMIT", "lots", 1), 0);
  const HostRun refused = runHost({"run", scenarioPath("one_increment.json").string(), "--home", home.string()});
  ::unsetenv("NETFLOW_HOST_LOG_LIMIT");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("NETFLOW_HOST_LOG_LIMIT=\"lots\": give the log file's size in bytes"), std::string::npos)
      << refused.err;
}

TEST(HostFiles, PublishRefusesADeviceOrAFifoAtOnce) {
  TemporaryFolder top;
  const fs::path home = top.path() / "home";
  fs::create_directories(home);
  const fs::path fifo = top.path() / "list.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the open ever wait for a writer, this one comes after 20 s, so
  // that the test fails on its clock instead of hanging.
  std::atomic<bool> finished{false};
  std::thread rescue([&] {
    for (int tenths = 0; tenths < 200 && !finished; ++tenths) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    const HostRun run = runHost({"publish", "--home", home.string(), path});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(path + ": not a regular file (a folder, FIFO or device)"), std::string::npos) << run.err;
  }
  finished = true;
  rescue.join();
}

}  // namespace
