// The user's database derives its key outside the cross-process lock, once
// per file in a process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_fixture.h"
#include "sqlite/cipher_key.h"
#include "ym/platform/env_wrapper.h"

namespace ymtest {
namespace {

unsigned allDerivations() { return engineDerivations() + sqlite_helper::cipher_key_derivations().load(); }

// The database lock, watched: whether a key was derived while it was held.
struct LockWatch {
  int taken = 0;
  int derivedWhileHeld = 0;
};

class WatchedMutex final : public ym::os::NamedMutex {
 public:
  WatchedMutex(std::unique_ptr<ym::os::NamedMutex> inner, LockWatch& watch)
      : inner_(std::move(inner)), watch_(watch) {}
  ym::os::WaitResult lock() override {
    const ym::os::WaitResult result = inner_->lock();
    ++watch_.taken;
    atLock_ = allDerivations();
    return result;
  }
  bool unlock() override {
    if (allDerivations() != atLock_) ++watch_.derivedWhileHeld;
    return inner_->unlock();
  }

 private:
  std::unique_ptr<ym::os::NamedMutex> inner_;
  LockWatch& watch_;
  unsigned atLock_ = 0;
};

class LockWatchEnv final : public ym::os::EnvWrapper {
 public:
  explicit LockWatchEnv(ym::os::Env& target) : EnvWrapper(target), scoped_(*this) {}
  std::unique_ptr<ym::os::NamedMutex> openFileLock(ym::wstring_view name, ym::wstring_view file,
                                                   ym::os::MutexAccess access) override {
    auto inner = target().openFileLock(name, file, access);
    if (!inner) return inner;
    return std::make_unique<WatchedMutex>(std::move(inner), watch);
  }
  LockWatch watch;

 private:
  ym::os::ScopedEnv scoped_;
};

class KeyOutsideTheLockTest : public NetworkActionDBTest {
 protected:
  void SetUp() override {
    countEngineDerivations();
    sqlite_helper::key_cache::instance().clear();
    NetworkActionDBTest::SetUp();
  }
  void TearDown() override {
    NetworkActionDBTest::TearDown();
    sqlite_helper::key_cache::instance().clear();
  }
};

// The first session of a file made earlier derives once, before the lock;
// later sessions derive nothing; no session derives while holding the lock.
TEST_F(KeyOutsideTheLockTest, SessionsDeriveOnceAndNeverUnderTheLock) {
  db->insertNetflows({ymnetflowaction::NetflowActionModel{0, 10, 10, 10, 1, 2, 3, 4, 2, 6, "app", "192.0.2.1", 1,
                                                          "198.51.100.1", 443, "198.51.100.1", "zone", 0}});
  db.reset();
  sqlite_helper::key_cache::instance().clear();  // as in a new process
  LockWatchEnv watching(ym::os::env());
  const unsigned before = allDerivations();
  for (int i = 0; i < 3; ++i) {
    reopen();
    EXPECT_EQ(db->selectNetflowAppIds(0, 100), (std::vector<std::string>{"app"}));
    db.reset();
  }
  EXPECT_EQ(allDerivations() - before, 1u);
  EXPECT_GE(watching.watch.taken, 3);
  EXPECT_EQ(watching.watch.derivedWhileHeld, 0);
  EXPECT_TRUE(env.messages(4, "sqlite_helper::open_storage").empty());
}

}  // namespace
}  // namespace ymtest
