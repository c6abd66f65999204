// The monitor's refusals, before it captures or makes anything. Linux
// only, as the monitor is; a user id that is not UTF-8 reaches it through a
// shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host_process.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::TemporaryFolder;
namespace fs = std::filesystem;

// A user the monitor cannot record for is refused before anything is
// captured or made: exit 1, the reason on standard error, no home. (Should
// one get through, the monitor watches a cgroup that does not exist.) An
// empty --user is no user at all: the command line refuses it, as it
// refuses every empty value, with exit 2 and nothing made either.
TEST(HostMonitor, RefusesAUserItCannotRecordFor) {
  struct Case {
    const char* user;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {{"../x", 1, "monitor: cannot record for this user"},
                        {"a/b", 1, "monitor: cannot record for this user"},
                        {"a\\b", 1, "monitor: cannot record for this user"},
                        {"c:d", 1, "monitor: cannot record for this user"},
                        {".", 1, "monitor: cannot record for this user"},
                        {"..", 1, "monitor: cannot record for this user"},
                        {"", 2, "monitor: --user needs a value, not an empty text"}};
  for (const Case& c : cases) {
    TemporaryFolder folder;
    const fs::path home = folder.path() / "home";
    const HostRun run = runHost({"monitor", "--home", home.string(), "--user", c.user, "--seconds", "1", "--source",
                                 "sockdiag", "--cgroup", (folder.path() / "no-cgroup").string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << "user \"" << c.user << "\"\n" << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("recording user"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(home)) << "user \"" << c.user << "\"";
  }
  // Bytes that are not UTF-8 reach the program only through a shell here:
  // the child-process helper passes text.
  TemporaryFolder folder;
  const fs::path home = folder.path() / "home";
  const fs::path err = folder.path() / "err";
  const std::string command = std::string("'") + NETFLOW_HOST_PROGRAM + "' monitor --home '" + home.string() +
                              "' --user \"$(printf '\\377\\376')\" --seconds 1 --source sockdiag --cgroup '" +
                              (folder.path() / "no-cgroup").string() + "' >/dev/null 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("the user id is not valid UTF-8"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(home));
}

}  // namespace
