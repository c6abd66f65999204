// What another account or a reader of the disk must not get: the stored
// texts in the clear, the key or the seed from a log line, the database lock,
// or a database outside the user's own folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "addin/facade_factory.h"
#include "addin/netflow_addin.h"
#include "process_testing.h"
#include "query/ym_app_netflow_action.h"
#include "rel_scene.h"
#include "rel_support.h"
#include "storage/database_location.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"
#include "ymapps_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"
#include "ymusers_control.h"

namespace {

using namespace ymnetflowaction;

const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";
const char kCanaryApp[] = "com.canary.plaintextapp";
const char kCanaryIp[] = "203.0.113.177";
const char kCanaryZone[] = "CanaryLandia";
const char kCanaryLocalIp[] = "198.51.100.23";
const char kSeed[] = "S-1-5-21-CANARY-7731";

class Security : public RelScene {
 protected:
  void signIn(const std::string& user = ymtest::kUser) {
    ymusers_ctl_signIn(user.c_str());
    settle();
  }
  static bool contains(const std::string& bytes, const std::string& text) {
    return bytes.find(text) != std::string::npos;
  }
};

// Every stored field, and the database and its companions read raw, while
// open and after closing.
TEST_F(Security, NoStoredTextIsInTheClearOnDisk) {
  signIn();
  const auto file = ymtest::databasePath(home_);
  {
    NetworkActionStorage storage(ymtest::kUser);
    NetworkActionDB& db = *storage.db();
    auto rows = ymtest::flowRows(kCanaryApp, 40, ym::nowMs());
    for (auto& row : rows) {
      row.remote_ip = row.domain = kCanaryIp;
      row.zone = kCanaryZone;
      row.local_ip = kCanaryLocalIp;
    }
    db.insertNetflows(rows);
    db.upsertAppPorts({AppPortModel{0, static_cast<uint64_t>(ym::nowMs()), 443, kCanaryApp, kCanaryIp}});
    db.upsertDomainZones({DomainZoneModel{0, static_cast<uint64_t>(ym::nowMs()), kCanaryApp, kCanaryIp, kCanaryZone}});
    db.insertAppActions(ymtest::appActionRows(kCanaryApp, 3, ym::nowMs()));
    DomainActionModel domain;
    domain.timestamp = ym::nowMs();
    domain.appid = kCanaryApp;
    domain.domain = kCanaryIp;
    db.insertDomainActions({domain});
    AppFileModel fileRow;
    fileRow.app_id = kCanaryApp;
    fileRow.timestamp = ym::nowMs();
    db.insertAppFileRecord(fileRow);

    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::string bytes = ymtest::fileBytes(file.string() + suffix);
      for (const char* canary : {kCanaryApp, kCanaryIp, kCanaryZone, kCanaryLocalIp, "netflow_action_note"}) {
        EXPECT_FALSE(contains(bytes, canary)) << canary << " in netflow.dat" << suffix << " while open";
      }
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string bytes = ymtest::fileBytes(entry.path());
    for (const char* canary : {kCanaryApp, kCanaryIp, kCanaryZone, kCanaryLocalIp}) {
      EXPECT_FALSE(contains(bytes, canary)) << canary << " in " << entry.path() << " after closing";
    }
  }
  EXPECT_EQ(ymtest::RawView(file).count("netflow_action_note", std::string("appid = '") + kCanaryApp + "'"), 40);
}

// A full session, every log line of it scanned for the key and the seed.
// The seed names a folder of the path (home/Documents/seed/user/...); the
// lines that carry the database path show that folder masked.
TEST_F(Security, TheKeyAndTheSeedAreInNoLogLine) {
  ymcore_ctl_set_seed(kSeed);
  const auto logFile = home_ / "session.log";
  ASSERT_TRUE(ymcore_ctl_set_log_file(logFile.u8string().c_str()));
  ymapps_ctl_addApp(kCanaryApp, "Canary", home_.u8string().c_str(), nullptr, 0);
  ymevents_ctl_addEvent(ymtest::kUser.c_str(), 4, 3, static_cast<int64_t>(ym::nowMs()) - 1000,
                        "{\"srcAppId\":\"com.canary.plaintextapp\"}");
  signIn();
  NetflowAddin& addin = NetflowAddin::instance();
  addin.start();
  drainQueue();
  const std::string list = std::string("[{\"softwareID\":\"") + kCanaryApp +
                           "\",\"ulSendedSize\":10,\"ulRecvedSize\":20,\"pid\":7,\"timestamp\":0,\"ipFamily\":2,"
                           "\"protocol\":6,\"localIP\":\"10.0.0.2\",\"localPort\":5000,\"remoteIP\":\"10.1.2.3\","
                           "\"remotePort\":443}]";
  ymcore_ctl_publish(kStore, kListKey, list.data(), list.size());
  addin.updateNetflow();
  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  addin.postFilePass();
  drainQueue();
  if (YmAppNetflowAction* query = newAppNetflowAction()) {
    AppActionSummary summary{};
    query->getAppSummary(kCanaryApp, 0, UINT64_MAX, summary);
    query->release();
  }
  addin.stop();
  drainQueue();
  ymcore_ctl_set_log_file(nullptr);

  const std::string key = makeDatabaseKey(ymtest::kUser);
  ASSERT_EQ(key.size(), 64u);
  std::string upperKey = key;
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string maskedPath = (home_ / "Documents" / "***").u8string();

  std::ifstream lines(logFile);
  std::string line;
  size_t count = 0, withPath = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_FALSE(contains(line, key) || contains(line, upperKey)) << "the key in: " << line;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(contains(lower, "s-1-5-21-canary-7731")) << "the seed in: " << line;
    if (contains(line, maskedPath)) ++withPath;
  }
  EXPECT_GT(withPath, 0u) << "the lines with the database path are still written";
  EXPECT_GT(count, 10u);
  RecordProperty("log_lines_scanned", std::to_string(count));
  RecordProperty("log_lines_with_the_database_path", std::to_string(withPath));
}

// The database's lock lives beside the database, in an object only its
// owner's account may open.
TEST_F(Security, TheLockObjectIsTheOwnersAlone) {
  signIn();
  NetworkActionStorage storage(ymtest::kUser);
  storage.db()->selectActionAppIds(0, 1);
  const std::string object = ym::os::testing::fileLockObjectPath(ym::os::toUtf8(storage.db()->lock.guardedFile()));
  struct stat info {};
  ASSERT_EQ(::stat(object.c_str(), &info), 0) << object;
  EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << (info.st_mode & 0777);

  ym::os::testing::ChildProcess other([&](const std::function<void()>&) {
    if (!ym::os::testing::becomeAnotherAccount()) return 77;
    // The object itself, as a process of that account would reach it (this
    // process image may still know the mutex by name from its parent).
    std::FILE* opened = std::fopen(object.c_str(), "r+");
    if (!opened) return 0;
    std::fclose(opened);
    return 1;
  });
  const int code = other.wait();
  if (code == 77) GTEST_SKIP() << "no other account to run as";
  EXPECT_EQ(code, 0) << "another account opened the lock";
}

// ---- the database's lock between accounts ----------------------------------
// A victim account and a squatter account of this run's own (throwaway ids
// without an entry in the account database), fixed at start so that forked
// children agree; the tests need root to switch to them and skip without.
const unsigned kVictimUid = 3100000u + static_cast<unsigned>(::getpid() % 100000) * 2u;
const unsigned kSquatterUid = kVictimUid + 1u;
constexpr int kNoRoot = 77;
constexpr int kHangSeconds = 20;  // a child that waits this long was hung

void chownTree(const std::filesystem::path& top, unsigned uid) {
  ASSERT_EQ(::lchown(top.c_str(), uid, uid), 0) << top;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

// A pipe a child writes one byte into when it is done; the parent looks
// without waiting, or waits a bounded time.
class DoneSignal {
 public:
  DoneSignal() {
    if (::pipe(fds_) == 0) ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~DoneSignal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void tell() { (void)!::write(fds_[1], "d", 1); }
  bool told(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    char c;
    for (;;) {
      if (::read(fds_[0], &c, 1) == 1) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

class LockBetweenAccounts : public Security {
 protected:
  // The victim's database with `rows` rows, made here and then handed to
  // the victim with the whole home, as if the victim had made it.
  void makeVictimsDatabase(size_t rows) {
    signIn();
    {
      NetworkActionStorage storage(ymtest::kUser);
      storage.db()->insertNetflows(ymtest::flowRows("stored", rows, ym::nowMs()));
      lockName_ = storage.db()->lock.name();
      file_ = ym::os::toUtf8(storage.db()->lock.guardedFile());
    }
    chownTree(home_, kVictimUid);
  }
  int64_t rowsOf(const std::string& app) const {
    return ymtest::RawView(file_).count("netflow_action_note", "appid = '" + app + "'");
  }
  ym::wstring lockName_;
  std::string file_;
};

// Another account can neither make the victim wait forever nor make its
// operations run unguarded: whatever it plants under names it can compute,
// the victim's operations take the victim's own lock, wait for the
// victim's other process and nothing else, and end.
TEST_F(LockBetweenAccounts, ASquatterAccountNeitherHangsNorUnlocksTheVictimsDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch accounts";
  makeVictimsDatabase(3);
  const std::string lockFile = ym::os::testing::fileLockObjectPath(file_);

  // The squatter takes every name it can reach and holds them.
  ym::os::testing::ChildProcess squatter([&](const std::function<void()>& ready) {
    if (!ym::os::testing::becomeAccount(kSquatterUid)) return kNoRoot;
    std::vector<int> held;
    for (const unsigned uid : {kVictimUid, kSquatterUid}) {
      const std::string object = ym::os::testing::namedMutexObjectPath(lockName_, uid);
      const int fd = ::open(object.c_str(), O_RDWR | O_CREAT, 0666);
      if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, 4096) != 0) return 1;
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return 2;
      held.push_back(fd);
    }
    // The lock file itself: in the victim's folder, which it cannot enter.
    if (::open(lockFile.c_str(), O_RDWR | O_CREAT, 0666) >= 0 || errno != EACCES) return 3;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(squatter.waitUntilReady()) << "squatter exit " << squatter.wait();

  // One process of the victim holds the database's lock...
  ym::os::testing::ChildProcess holder([&](const std::function<void()>& ready) {
    ::alarm(kHangSeconds);
    if (!ym::os::testing::becomeAccount(kVictimUid)) return kNoRoot;
    Ym::IPCriticalSection lock(lockName_, ym::os::fromUtf8(file_));
    if (!lock.takeMutex()) return 1;
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  ASSERT_TRUE(holder.waitUntilReady()) << "holder exit " << holder.wait();
  // ...and another writes: it waits for that hold, then goes on.
  DoneSignal written;
  ym::os::testing::ChildProcess writer([&](const std::function<void()>&) {
    ::alarm(kHangSeconds);
    if (!ym::os::testing::becomeAccount(kVictimUid)) return kNoRoot;
    NetworkActionStorage storage(ymtest::kUser);
    storage.db()->insertNetflows(ymtest::flowRows("victim", 2, ym::nowMs()));
    written.tell();
    return storage.db()->selectNetflows("victim", 0, UINT64_MAX).size() == 2 ? 0 : 1;
  });
  EXPECT_FALSE(written.told(std::chrono::milliseconds(400))) << "the write ran while the victim's lock was held";
  holder.kill();
  EXPECT_TRUE(written.told(std::chrono::seconds(kHangSeconds)));
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(rowsOf("victim"), 2);
  struct stat st {};
  ASSERT_EQ(::lstat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kVictimUid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  squatter.kill();
  squatter.wait();
  for (const unsigned uid : {kVictimUid, kSquatterUid}) {
    ::unlink(ym::os::testing::namedMutexObjectPath(lockName_, uid).c_str());
  }
}

// A privileged writer and the owner's own reader of one file share the
// owner's lock and wait for each other's hold; the privileged process never
// makes a lock of its own in the owner's folder (without the owner's, its
// operations fail and nothing is left behind).
TEST_F(LockBetweenAccounts, ARootWriterAndTheOwnersReaderOfOneFileWaitForEachOthersHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch accounts";
  makeVictimsDatabase(4);
  const std::string lockFile = ym::os::testing::fileLockObjectPath(file_);
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);
  {
    NetworkActionStorage storage(ymtest::kUser);
    EXPECT_THROW(storage.db()->selectNetflows("stored", 0, UINT64_MAX), std::system_error);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lockFile))) << "root made a lock";

  // The owner reads while root holds the lock: it waits, then reads all.
  Ym::IPCriticalSection rootLock(lockName_, ym::os::fromUtf8(file_));
  EXPECT_FALSE(rootLock.hasMutex()) << "the owner has not made it yet";
  DoneSignal read;
  ym::os::testing::ChildProcess maker([&](const std::function<void()>&) {
    ::alarm(kHangSeconds);
    if (!ym::os::testing::becomeAccount(kVictimUid)) return kNoRoot;
    Ym::IPCriticalSection lock(lockName_, ym::os::fromUtf8(file_));
    return lock.hasMutex() ? 0 : 1;
  });
  ASSERT_EQ(maker.wait(), 0);
  ASSERT_TRUE(rootLock.takeMutex());
  ym::os::testing::ChildProcess reader([&](const std::function<void()>&) {
    ::alarm(kHangSeconds);
    if (!ym::os::testing::becomeAccount(kVictimUid)) return kNoRoot;
    NetworkActionStorage storage(ymtest::kUser);
    const size_t rows = storage.db()->selectNetflows("stored", 0, UINT64_MAX).size();
    read.tell();
    return rows == 4 ? 0 : 1;
  });
  EXPECT_FALSE(read.told(std::chrono::milliseconds(400))) << "the owner read while root held the lock";
  rootLock.unlockMutex();
  EXPECT_TRUE(read.told(std::chrono::seconds(kHangSeconds)));
  EXPECT_EQ(reader.wait(), 0);

  // Root writes while the owner holds it (with the file open, as a reader
  // beside a writer has it): root waits, then writes.
  DoneSignal release;
  ym::os::testing::ChildProcess holder([&](const std::function<void()>& ready) {
    ::alarm(kHangSeconds);
    if (!ym::os::testing::becomeAccount(kVictimUid)) return kNoRoot;
    NetworkActionStorage storage(ymtest::kUser);
    if (storage.db()->selectNetflows("stored", 0, UINT64_MAX).size() != 4) return 1;
    Ym::IPCriticalSection lock(lockName_, ym::os::fromUtf8(file_));
    if (!lock.takeMutex()) return 2;
    ready();
    while (!release.told(std::chrono::milliseconds(50))) {
    }
    lock.unlockMutex();
    return 0;
  });
  ASSERT_TRUE(holder.waitUntilReady()) << "holder exit " << holder.wait();
  auto written = std::async(std::launch::async, [&] {
    NetworkActionStorage storage(ymtest::kUser);
    storage.db()->insertNetflows(ymtest::flowRows("root", 1, ym::nowMs()));
  });
  EXPECT_EQ(written.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
      << "root wrote while the owner held the lock";
  release.tell();
  ASSERT_EQ(written.wait_for(std::chrono::seconds(kHangSeconds)), std::future_status::ready);
  written.get();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(rowsOf("root"), 1);
}

// User ids and seeds that would climb out of, or leave, the user's folder.
TEST_F(Security, APlacementThatWouldLeaveTheUserFolderOpensNoDatabase) {
  struct Case {
    std::string user;
    const char* seed;  // null: the default seed
  };
  const std::vector<Case> cases = {
      {"..", nullptr},         {"../../escape", nullptr}, {"a/b", nullptr},         {"a\\b", nullptr},
      {"C:", nullptr},         {".", nullptr},            {std::string("a\0b", 3), nullptr},
      {ymtest::kUser, ".."},      {ymtest::kUser, "../x"},      {ymtest::kUser, "/abs"},     {ymtest::kUser, "s/../.."},
      {ymtest::kUser, "s//t"},    {ymtest::kUser, "\\\\srv\\x"}, {ymtest::kUser, "C:\\x"},   {ymtest::kUser, "s/"},
      {"/etc", nullptr},       {"a\xFF", nullptr},        {"a\xFE", nullptr},
  };
  // The home lies two levels inside the test's own folder, so that a
  // database placed beside the home, or beside its parent, is still inside
  // what the test made and looks at; the shared temporary folder is never
  // looked at.
  const auto home = home_ / "parent" / "home";
  std::filesystem::create_directories(home);
  ymcore_ctl_set_home(home.u8string().c_str());
  for (const Case& c : cases) {
    if (c.seed) ymcore_ctl_set_seed(c.seed);
    ymcore_ctl_clear_log();
    {
      NetworkActionStorage storage(c.user);
      EXPECT_NO_THROW(storage.db()->insertNetflows(ymtest::flowRows("escaped", 3, ym::nowMs())));
      EXPECT_TRUE(storage.db()->selectNetflows("escaped", 0, UINT64_MAX).empty());
    }
    bool refused = false;
    for (const LogRecord& r : recentLog()) {
      if (r.level == 4 && r.message.find("database not opened") != std::string::npos) refused = true;
    }
    EXPECT_TRUE(refused) << "user [" << c.user << "] seed [" << (c.seed ? c.seed : "default") << "]";
    ymcore_ctl_set_seed(YMCORE_DEFAULT_SEED);
  }
  // No database file anywhere: not under the home folder, not beside it,
  // not beside its parent.
  std::error_code ec;
  size_t seen = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(
           home_, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ++seen;
    EXPECT_NE(it->path().filename(), "netflow.dat") << it->path();
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GE(seen, 2u);  // the walk reached the parent and the home
}

// Modes are set from the umask of the process that creates a file; the
// umask is the process's own, and this test has a process of its own.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

std::optional<mode_t> modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// A session under an open umask and under the usual one: the database, its
// companions, every folder the session made and every named object it
// holds are its owner's alone.
TEST_F(Security, EverythingASessionMakesIsTheOwnersAloneWhateverTheUmask) {
  NetflowAddin& addin = NetflowAddin::instance();
  for (const mode_t mask : {mode_t(0000), mode_t(0022)}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    ScopedUmask scoped(mask);
    // A seed and a user of their own, so that every folder below Documents
    // is made under this mask.
    const std::string seed = mask == 0 ? "S-modes-open" : "S-modes-usual";
    const std::string user = mask == 0 ? "modes-open" : "modes-usual";
    ymcore_ctl_set_seed(seed.c_str());
    signIn(user);
    addin.start();
    drainQueue();
    const std::string list = std::string("[{\"softwareID\":\"app.modes\",\"ulSendedSize\":10,\"ulRecvedSize\":20,") +
                             "\"pid\":7,\"timestamp\":0,\"ipFamily\":2,\"protocol\":6,\"localIP\":\"10.0.0.2\"," +
                             "\"localPort\":5000,\"remoteIP\":\"10.1.2.3\",\"remotePort\":443}]";
    ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, list.data(), list.size()));
    addin.updateNetflow();
    drainQueue();

    const auto documents = home_ / "Documents";
    const auto folder = documents / seed / user / "netflowaction";
    std::vector<std::filesystem::path> folders = {documents / seed, documents / seed / user, folder};
    if (mask == 0) folders.push_back(documents);  // made by the first session
    for (const auto& f : folders) EXPECT_EQ(modeOf(f), std::optional<mode_t>(0700)) << f;
    // The add-in's own facade keeps the database open: all three are there.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path file = (folder / "netflow.dat").string() + suffix;
      EXPECT_EQ(modeOf(file), std::optional<mode_t>(0600)) << file;
    }
    // (The two mutexes held while the module is loaded: the exports suite.)
    NetworkActionStorage storage(user);
    const std::string objects[] = {
        ym::os::testing::fileLockObjectPath((folder / "netflow.dat").string()),
        ym::os::testing::namedMutexObjectPath(ym::os::fromUtf8(std::string("Global\\ymcore-mmkv-") + kStore +
                                                               ymcore_ctl_object_scope() + "-lock"))};
    for (const std::string& object : objects) EXPECT_EQ(modeOf(object), std::optional<mode_t>(0600)) << object;
    const std::string region =
        ym::os::testing::sharedRegionObjectPath(ym::os::fromUtf8(std::string("Global\\ymcore-mmkv-") + kStore +
                                                                 ymcore_ctl_object_scope()));
    EXPECT_EQ(modeOf(region), std::optional<mode_t>(0600)) << "the published list's region";
    addin.stop();
    drainQueue();
  }
  ymcore_ctl_set_seed(YMCORE_DEFAULT_SEED);
}

// The ids "a\xFF" and "a\xFE" would have shared the folder of the valid
// "a\uFFFD" and each one's sign-in would have thrown the others' history
// away; now only the valid id opens a database, and keeps its history.
TEST_F(Security, NoUserIdThrowsAnotherIdsHistoryAway) {
  NetflowAddin& addin = NetflowAddin::instance();
  const std::string valid = "a\xEF\xBF\xBD";
  auto session = [&](const std::string& user, const char* app) {
    signIn(user);
    addin.start();
    drainQueue();
    const std::string list = std::string("[{\"softwareID\":\"") + app +
                             "\",\"ulSendedSize\":10,\"ulRecvedSize\":20,\"pid\":7,\"timestamp\":0,\"ipFamily\":2,"
                             "\"protocol\":6,\"localIP\":\"10.0.0.2\",\"localPort\":5000,\"remoteIP\":\"10.1.2.3\","
                             "\"remotePort\":443}]";
    ymcore_ctl_publish(kStore, kListKey, list.data(), list.size());
    addin.updateNetflow();
    drainQueue();
    addin.stop();
    drainQueue();
  };
  // Each session's increment leaves one port row, which no merge takes.
  session(valid, "app.valid");
  const auto file = ymtest::databasePath(home_, valid);
  ASSERT_EQ(ymtest::RawView(file, valid).count("app_port_note", "appid = 'app.valid'"), 1);
  ymcore_ctl_clear_log();
  session("a\xFF", "app.ff");
  session("a\xFE", "app.fe");
  session(valid, "app.valid.again");
  EXPECT_EQ(ymtest::RawView(file, valid).count("app_port_note", "appid = 'app.valid'"), 1);
  EXPECT_EQ(ymtest::RawView(file, valid).count("app_port_note", "appid = 'app.valid.again'"), 1);
  EXPECT_EQ(ymtest::RawView(file, valid).count("app_port_note"), 2) << "the other ids stored nothing here";
  int refused = 0;
  for (const LogRecord& r : recentLog()) {
    if (r.level == 4 && r.message.find("user id is not valid UTF-8") != std::string::npos) ++refused;
    EXPECT_EQ(r.message.find("mismatch with"), std::string::npos) << "nothing was discarded: " << r.message;
  }
  EXPECT_GE(refused, 2);
}

// The seed is the product's own value: one with separators nests folders,
// one with any other bytes gets a folder of its own, and each keeps its
// history from one session to the next.
TEST_F(Security, ASeedOfAnyFormKeepsItsHistoryAcrossSessions) {
  NetflowAddin& addin = NetflowAddin::instance();
  auto session = [&](const char* app) {
    signIn();
    addin.start();
    drainQueue();
    const std::string list = std::string("[{\"softwareID\":\"") + app +
                             "\",\"ulSendedSize\":10,\"ulRecvedSize\":20,\"pid\":7,\"timestamp\":0,\"ipFamily\":2,"
                             "\"protocol\":6,\"localIP\":\"10.0.0.2\",\"localPort\":5000,\"remoteIP\":\"10.1.2.3\","
                             "\"remotePort\":443}]";
    ymcore_ctl_publish(kStore, kListKey, list.data(), list.size());
    addin.updateNetflow();
    drainQueue();
    addin.stop();
    drainQueue();
  };
  struct Case {
    const char* seed;
    std::filesystem::path folder;  // below Documents, as the seed's bytes give it
  };
  const Case cases[] = {
      {"q8Zy/3kP+Ab=", std::filesystem::path("q8Zy") / "3kP+Ab="},
      {"q8Zy\\3kP:Ab=", std::filesystem::path("q8Zy") / "3kP:Ab="},
      {"S\xFF\xFE-1", std::filesystem::u8path(u8"S\uF0FF\uF0FE-1")},
  };
  for (const Case& c : cases) {
    ymcore_ctl_set_seed(c.seed);
    ymcore_ctl_clear_log();
    session("app.first");
    session("app.second");
    const auto file = home_ / "Documents" / c.folder / ymtest::kUser / "netflowaction" / "netflow.dat";
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << c.seed;
    // Each session's increment leaves one port row, which no merge takes.
    EXPECT_EQ(ymtest::RawView(file).count("app_port_note", "appid = 'app.first'"), 1) << c.seed;
    EXPECT_EQ(ymtest::RawView(file).count("app_port_note", "appid = 'app.second'"), 1) << c.seed;
    for (const LogRecord& r : recentLog()) {
      EXPECT_EQ(r.message.find("database not opened"), std::string::npos) << c.seed << ": " << r.message;
      EXPECT_EQ(r.message.find("mismatch with"), std::string::npos) << c.seed << ": " << r.message;
    }
  }
  ymcore_ctl_set_seed(YMCORE_DEFAULT_SEED);
}

// An oversized store is cleared without reaching anything behind a link:
// not through a stale folder that is a link, not through links inside it,
// not through a database folder that is a link.
TEST_F(Security, ClearingAnOversizedStoreDeletesNothingOutsideTheUserFolder) {
  enum class Where { staleFolder, insideStale, databaseFolder };
  for (const Where where : {Where::staleFolder, Where::insideStale, Where::databaseFolder}) {
    SCOPED_TRACE(static_cast<int>(where));
    const auto user = "links-" + std::to_string(static_cast<int>(where));
    const auto userFolder = home_ / "Documents" / YMCORE_DEFAULT_SEED / user;
    const auto outside = home_ / ("outside-" + user);
    std::filesystem::create_directories(outside / "deeper");
    std::ofstream(outside / "marker") << "keep";
    std::ofstream(outside / "deeper" / "marker") << "keep";
    std::ofstream(outside / "netflow.dat") << "not the add-in's";
    std::filesystem::create_directories(userFolder);
    auto database = userFolder / "netflowaction" / "netflow.dat";
    switch (where) {
      case Where::staleFolder:
        std::filesystem::create_directory_symlink(outside, userFolder / "netflowaction1");
        break;
      case Where::insideStale:
        std::filesystem::create_directories(userFolder / "netflowaction1");
        std::filesystem::create_directory_symlink(outside, userFolder / "netflowaction1" / "folder");
        std::filesystem::create_symlink(outside / "marker", userFolder / "netflowaction1" / "file");
        break;
      case Where::databaseFolder:
        std::filesystem::create_directories(outside / "store");
        std::filesystem::create_directory_symlink(outside / "store", userFolder / "netflowaction");
        database = outside / "store" / "netflow.dat";
        break;
    }
    std::filesystem::create_directories(database.parent_path());
    std::ofstream(database, std::ios::binary).close();
    std::filesystem::resize_file(database, 524288001);  // sparse

    signIn(user);
    NetflowAddin::instance().start();
    drainQueue();
    NetflowAddin::instance().stop();
    drainQueue();

    EXPECT_EQ(ymtest::fileBytes(outside / "marker"), "keep");
    EXPECT_EQ(ymtest::fileBytes(outside / "deeper" / "marker"), "keep");
    EXPECT_EQ(ymtest::fileBytes(outside / "netflow.dat"), "not the add-in's");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(userFolder / "netflowaction1")));
    if (where == Where::databaseFolder) {
      EXPECT_EQ(std::filesystem::file_size(database), 524288001u) << "what lies behind the link stays";
      EXPECT_FALSE(std::filesystem::is_symlink(userFolder / "netflowaction"));
    }
  }
}

}  // namespace
