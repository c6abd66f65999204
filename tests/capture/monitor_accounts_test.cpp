// Whose files a monitor makes: a root monitor records as the account the
// home belongs to, so that account can read the home while it runs and no
// link it plants, nor a folder it swaps for a link, makes root create or
// hand over anything outside the home. And a program given the README's
// file capabilities, started by an account without privileges, captures.
// Throwaway owners are uids that no account has. Needs root.
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "capture_lab.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kSeed[] = "S9";
constexpr double kTcpTolerance = 0.001;

// Every entry under `folder` (itself included) whose owner is not `uid`,
// links not followed.
std::vector<std::string> notOwnedBy(const fs::path& folder, uint32_t uid) {
  std::vector<std::string> strays;
  struct stat info {};
  if (lstat(folder.c_str(), &info) == 0 && info.st_uid != uid) strays.push_back(folder.string());
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (lstat(it->path().c_str(), &info) == 0 && info.st_uid != uid) {
      strays.push_back(it->path().string() + " (uid " + std::to_string(info.st_uid) + ")");
    }
  }
  return strays;
}

// Name -> owner of every entry under `folder`.
std::map<std::string, uint32_t> ownersUnder(const fs::path& folder) {
  std::map<std::string, uint32_t> owners;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0) owners[it->path().string()] = info.st_uid;
  }
  return owners;
}

// A folder made by root for `uid`, as an account's own folder would be.
fs::path ownedFolder(const fs::path& path, uint32_t uid) {
  fs::create_directories(path);
  EXPECT_EQ(chown(path.c_str(), uid, uid), 0);
  fs::permissions(path, fs::perms(0755));
  return path;
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

class MonitorAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string whyNot = lab.build();
    if (!whyNot.empty()) GTEST_SKIP() << "live capture lab unavailable: " << whyNot;
    owner = unusedUid();
    // The lab's folder is root's alone; the owner must reach its own below.
    fs::permissions(lab.home(), fs::perms(0755));
    ownerFolder = ownedFolder(lab.home() / "owner", owner);
  }

  // A root monitor for `home` that runs for about a second.
  int shortRootRun(const fs::path& home) {
    MonitorRun run;
    run.home = home;
    run.extra = {"--seed", kSeed, "--seconds", "1"};
    lab.startMonitor(run);
    return lab.stopMonitor();
  }

  CaptureLab lab;
  uint32_t owner = 0;
  fs::path ownerFolder;
};

// Every file under `folder` that another account may write.
std::vector<std::string> writableByOthers(const fs::path& folder) {
  std::vector<std::string> open;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 022) != 0) {
      open.push_back(it->path().string());
    }
  }
  return open;
}

TEST_F(MonitorAccounts, ARootMonitorMakesANewHomeAsItsOwnerWhoReportsMeanwhile) {
  const fs::path home = ownerFolder / "netflow";  // new: made by the monitor
  MonitorRun run;
  run.home = home;
  run.extra = {"--seed", kSeed};
  // Under an open umask too, what it makes is the owner's alone.
  const mode_t umaskBefore = ::umask(0);
  lab.startMonitor(run);
  ::umask(umaskBefore);
  ASSERT_NE(lab.monitorNotes().find("monitor: recording"), std::string::npos) << lab.monitorNotes();
  const uint64_t bytes = 300'007;
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5101"});
  Program client = lab.start("client", {"tcp-send", kServerV4, "5101", std::to_string(bytes), "3", "100"});
  EXPECT_EQ(lab.finish(client), 0);
  EXPECT_EQ(lab.finish(server), 0);
  EXPECT_EQ(server.output, "received " + std::to_string(bytes) + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  // While it runs: every file and folder is the owner's, and the owner's
  // own report shows what the programs moved.
  EXPECT_EQ(notOwnedBy(home, owner), std::vector<std::string>{});
  const ProgramRun report =
      runAs(owner, {NETFLOW_HOST_PROGRAM, "report", "--home", home.string(), "--user", "u1", "--json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json page = json::parse(report.out, nullptr, false);
  ASSERT_TRUE(page.is_object()) << report.out;
  uint64_t sent = 0;
  for (const json& app : page["apps"]) {
    if (app["id"] == trafficProgram()) sent += app["summary"]["send_flow"].get<uint64_t>();
  }
  EXPECT_GE(sent, bytes) << report.out;
  EXPECT_LE(sent, bytes + static_cast<uint64_t>(bytes * kTcpTolerance)) << report.out;

  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  EXPECT_EQ(notOwnedBy(home, owner), std::vector<std::string>{});
  // The applications it saw and the desktop folders it named them from.
  EXPECT_TRUE(fs::is_regular_file(home / "netflow-host" / "apps.json"));
  EXPECT_TRUE(fs::is_regular_file(home / "netflow-host" / "system-apps.json"));
  EXPECT_EQ(writableByOthers(home), std::vector<std::string>{});
}

TEST_F(MonitorAccounts, LinksPlantedInTheHomeMakeNothingOutsideIt) {
  // A root-owned folder outside the home that the owner cannot write.
  const fs::path outside = lab.home() / "outside";
  fs::create_directory(outside);
  fs::permissions(outside, fs::perms(0755));
  struct Case {
    const char* link;    // inside the user's folder of the home
    const char* target;  // inside `outside`
  };
  const Case cases[] = {
      {"netflowaction", ""},                          // the database folder leads out
      {"netflowaction/netflow.dat", "netflow.dat"},  // the database file leads out
  };
  int round = 0;
  for (const Case& c : cases) {
    const fs::path home = ownedFolder(ownerFolder / ("home" + std::to_string(round++)), owner);
    const fs::path userFolder = ownedFolder(home / "Documents" / kSeed / "u1", owner);
    for (fs::path p = userFolder; p != home; p = p.parent_path()) ASSERT_EQ(chown(p.c_str(), owner, owner), 0);
    const fs::path link = userFolder / c.link;
    if (link.parent_path() != userFolder) ownedFolder(link.parent_path(), owner);
    fs::create_symlink(outside / c.target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);

    EXPECT_EQ(shortRootRun(home), 0) << c.link << "\n" << lab.monitorNotes();
    EXPECT_TRUE(fs::is_empty(outside)) << c.link << ": root made " << (*fs::directory_iterator(outside)).path();
    struct stat info {};
    ASSERT_EQ(stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << c.link;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << c.link;
    EXPECT_EQ(notOwnedBy(home, owner), std::vector<std::string>{}) << c.link;
  }
}

TEST_F(MonitorAccounts, FoldersSwappedForLinksNeverGiveAwayRootsFiles) {
  // Root's files outside the home, which the owner may link to but not own.
  const fs::path roots = lab.home() / "roots";
  fs::create_directory(roots);
  for (int i = 0; i < 20; ++i) writeFile(roots / ("file" + std::to_string(i)), "root's");
  const auto before = ownersUnder(roots);

  const fs::path home = ownedFolder(ownerFolder / "netflow", owner);
  constexpr int kFolders = 50;
  for (int i = 0; i < kFolders; ++i) {
    const fs::path folder = ownedFolder(home / ("f" + std::to_string(i)), owner);
    writeFile(folder / "mine", "owner's");
    ASSERT_EQ(chown((folder / "mine").c_str(), owner, owner), 0);
  }
  // The owner swaps each folder, and the monitor's own database folder, for
  // a link to root's folder and back, as fast as it can.
  const pid_t flipper = fork();
  if (flipper == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(owner, owner, owner) != 0 || setresuid(owner, owner, owner) != 0) {
      _exit(126);
    }
    std::vector<fs::path> folders;
    for (int i = 0; i < kFolders; ++i) folders.push_back(home / ("f" + std::to_string(i)));
    folders.push_back(home / "Documents" / kSeed / "u1" / "netflowaction");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      for (const fs::path& folder : folders) {
        const std::string away = folder.string() + ".away";
        if (rename(folder.c_str(), away.c_str()) != 0) continue;
        (void)!symlink(roots.c_str(), folder.c_str());
        (void)!unlink(folder.c_str());
        (void)!rename(away.c_str(), folder.c_str());
      }
    }
    _exit(0);
  }
  ASSERT_GT(flipper, 0);
  for (int run = 0; run < 5; ++run) {
    EXPECT_EQ(shortRootRun(home), 0) << lab.monitorNotes();
    EXPECT_EQ(ownersUnder(roots), before) << "run " << run;
  }
  kill(flipper, SIGKILL);
  waitpid(flipper, nullptr, 0);
  EXPECT_EQ(ownersUnder(roots), before);
  EXPECT_EQ(notOwnedBy(home, owner), std::vector<std::string>{});
}

TEST_F(MonitorAccounts, AReportOnAHomeItCannotReadSaysSo) {
  // A home recorded by root for root: closed to the owner account.
  const fs::path home = lab.home() / "roots-home";
  EXPECT_EQ(shortRootRun(home), 0) << lab.monitorNotes();
  fs::permissions(home, fs::perms(0755));
  fs::permissions(home / "Documents", fs::perms(0700));
  const ProgramRun report = runAs(owner, {NETFLOW_HOST_PROGRAM, "report", "--home", home.string()});
  EXPECT_EQ(report.exitCode, 1) << report.out;
  EXPECT_NE(report.err.find("cannot read"), std::string::npos) << report.err;
  EXPECT_NE(report.err.find((home / "Documents").string()), std::string::npos) << report.err;
  EXPECT_EQ(report.err.find("holds no user database"), std::string::npos) << report.err;
}

TEST_F(MonitorAccounts, TheFallbackWithoutPrivilegesSaysWhatItCannotSee) {
  MonitorRun run;
  run.uid = owner;
  run.home = ownerFolder / "netflow";
  run.extra = {"--seed", kSeed, "--source", "sockdiag"};
  lab.startMonitor(run);
  const std::string notes = lab.monitorNotes();
  EXPECT_EQ(lab.stopMonitor(), 0) << notes;
  EXPECT_NE(notes.find("with socket polling"), std::string::npos) << notes;
  EXPECT_NE(notes.find("other network namespaces cannot be read"), std::string::npos) << notes;
}

TEST_F(MonitorAccounts, AnInstalledProgramWithFileCapabilitiesCapturesForAnAccountWithout) {
  if (std::string(SETCAP_PROGRAM).empty()) GTEST_SKIP() << "no setcap (libcap2-bin)";
  struct statvfs mount {};
  ASSERT_EQ(statvfs(lab.home().c_str(), &mount), 0);
  if (mount.f_flag & ST_NOSUID) GTEST_SKIP() << lab.home() << " is on a nosuid mount: file capabilities do not apply";
  // Installed as the README says, with the README's capabilities.
  const fs::path prefix = lab.home() / "prefix";
  const std::string install = std::string(CMAKE_PROGRAM) + " --install " + BUILD_TREE + " --prefix " + prefix.string();
  ASSERT_EQ(std::system((install + " >/dev/null 2>&1").c_str()), 0) << install;
  const fs::path program = prefix / "bin" / "netflow-host";
  const std::string setcap =
      std::string(SETCAP_PROGRAM) + " cap_bpf,cap_net_admin,cap_perfmon,cap_sys_ptrace+ep " + program.string();
  ASSERT_EQ(std::system(setcap.c_str()), 0) << setcap;

  const fs::path home = ownerFolder / "netflow";
  MonitorRun run;
  run.program = program.string();
  run.uid = owner;
  run.home = home;
  run.extra = {"--seed", kSeed};
  lab.startMonitor(run);
  const std::string started = lab.monitorNotes();
  ASSERT_NE(started.find("with eBPF"), std::string::npos) << started;
  EXPECT_EQ(started.find("no CAP_"), std::string::npos) << started;
  EXPECT_EQ(started.find("left out and counted"), std::string::npos) << started;

  // Both ends live in network namespaces of their own. The accepted end
  // has no creation record and stays open well past the reads that look
  // for its owner (the client holds the connection), so no release names
  // it: it is named by its cookie, without entering its namespace.
  const uint64_t bytes = 400'009;
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5111"});
  Program client =
      lab.start("client", {"tcp-send", kServerV4, "5111", std::to_string(bytes), "4", "100", "0", "1500"});
  EXPECT_EQ(lab.finish(client), 0);
  EXPECT_EQ(lab.finish(server), 0);
  EXPECT_EQ(server.output, "received " + std::to_string(bytes) + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const json rows = lab.rows("netflow_action_note", home);
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  ASSERT_TRUE(rows.is_array()) << rows;
  uint64_t sent = 0, received = 0;
  for (const json& row : rows) {
    if (row["appid"] != trafficProgram() || row["prot"] != 6) continue;
    if (row["remote_ip"] == kServerV4 && row["remote_port"] == 5111) sent += row["send_flow"].get<uint64_t>();
    if (row["remote_ip"] == kClientV4 && row["local_port"] == 5111) received += row["recv_flow"].get<uint64_t>();
  }
  const uint64_t most = bytes + static_cast<uint64_t>(bytes * kTcpTolerance);
  EXPECT_GE(sent, bytes) << rows;
  EXPECT_LE(sent, most);
  EXPECT_GE(received, bytes) << "the accepted end\n" << rows << lab.monitorNotes();
  EXPECT_LE(received, most);
  EXPECT_NE(lab.monitorNotes().find(", 0 bytes without an owner"), std::string::npos) << lab.monitorNotes();
  EXPECT_EQ(notOwnedBy(home, owner), std::vector<std::string>{});
}

}  // namespace
}  // namespace ymtest
