// A batch through ingestBatch into a real user database: what is stored,
// the geo references, the log lines, and the lock periods taken.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tasks/flow_ingestion.h"
#include "query/ym_app_netflow_action.h"
#include "stand_in_home_scene.h"
#include "storage/network_action_db.h"
#include "velobjects_control.h"
#include "ym/clock.h"
#include "ym/platform/env_wrapper.h"
#include "ymapps_control.h"
#include "ymcore_control.h"

namespace ymnetflowaction {
namespace {

const std::string kUser = "user-2002";
const std::string kApp = "com.example.browser";
// Far enough ahead for any row stored now; stored times are signed in the file.
const uint64_t kLater = static_cast<uint64_t>(ym::nowMs()) + 86400000;

// Counts how often the database's lock is taken.
class CountingMutex final : public ym::os::NamedMutex {
 public:
  CountingMutex(std::unique_ptr<ym::os::NamedMutex> inner, std::atomic<int>& takes)
      : inner_(std::move(inner)), takes_(takes) {}
  ym::os::WaitResult lock() override {
    // Counted before the inner call, so an attempt that fails or times out counts as well.
    ++takes_;
    return inner_->lock();
  }
  bool unlock() override { return inner_->unlock(); }

 private:
  std::unique_ptr<ym::os::NamedMutex> inner_;
  // Refers to the counter inside LockCountingEnv, so that Env must outlive every mutex it wrapped.
  std::atomic<int>& takes_;
};

class LockCountingEnv final : public ym::os::EnvWrapper {
 public:
  LockCountingEnv() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  std::unique_ptr<ym::os::NamedMutex> openFileLock(ym::wstring_view name, ym::wstring_view file,
                                                   ym::os::MutexAccess access) override {
    auto mutex = target().openFileLock(name, file, access);
    const bool databaseLock = ym::os::toUtf8(name).rfind("Global\\VEL-LOCK-", 0) == 0;
    if (!mutex || !databaseLock) return mutex;
    return std::make_unique<CountingMutex>(std::move(mutex), databaseLockTakes);
  }
  std::atomic<int> databaseLockTakes{0};

 private:
  ym::os::ScopedEnv scoped_;
};

// Everything but the remote address and port is fixed, so the stored rows of a test differ only in
// what it varies.
RealtimeFlowInc increment(const std::string& remoteIp, uint16_t remotePort = 443) {
  RealtimeFlowInc inc;
  inc.softwareId = kApp;
  inc.remoteIp = remoteIp;
  inc.remotePort = remotePort;
  inc.localIp = "192.168.1.20";
  inc.localPort = 50123;
  inc.sent = 100;
  inc.received = 200;
  return inc;
}

class IngestIntoDatabase : public ymtest::StandInHomeScene {
 protected:
  IngestIntoDatabase() : StandInHomeScene("ym-flow-") {}
  void clearStandIns() override {
    ymapps_ctl_clearGeo();
    ymapps_ctl_setIPGeoAvailable(1);
  }
  void SetUp() override {
    // The base scene comes first because it prepares the home folder that the facade's database
    // goes into.
    StandInHomeScene::SetUp();
    ASSERT_GE(velobjects_ctl_liveObjects(), 0);  // the digest service behind the key is linked in
    facade_ = std::make_unique<YmAppNetflowAction>(kUser);
  }
  void TearDown() override {
    // The facade is dropped before the folder is removed, so the database is no longer in use by
    // it. This also comes before env_ is destroyed, whose counter the wrapped lock refers to.
    facade_.reset();
    removeHome();
  }

  std::vector<NetflowActionModel> storedFlows() { return facade_->addinDatabase().selectNetflows(kApp, 0, kLater); }
  std::string recentLog() { return ymcore_ctl_recent_log(); }

  LockCountingEnv env_;  // before the facade, so that its lock is counted
  std::unique_ptr<YmAppNetflowAction> facade_;
};

TEST_F(IngestIntoDatabase, StoresTheKeptIncrementsWithTheirZonesInThreeLockPeriods) {
  // The entries cover three outcomes: the one with flag 0 is stored as the local network, 中国
  // without a province as unknown, and 美国 under the country's name alone.
  ymapps_ctl_addGeo("10.", 0, "", "");
  ymapps_ctl_addGeo("1.2.", 1, "中国", "");
  ymapps_ctl_addGeo("8.8.", 1, "美国", "California");
  const uint64_t before = static_cast<uint64_t>(ym::nowMs());
  const int lookupsBefore = ymapps_ctl_geoLookupCount();

  ingestBatch({increment("127.0.0.1"), increment("10.127.0.1"), increment("0.0.0.0"), increment("10.0.0.0"),
               increment("255.255.255.255"), increment("1.2.3.4"), increment("8.8.8.8", 53)},
              *facade_);

  // The counter is not reset after SetUp(), so the total also covers building the facade. It is
  // read before storedFlows(), whose queries must not affect it.
  EXPECT_EQ(env_.databaseLockTakes.load(), 3);
  EXPECT_EQ(ymapps_ctl_geoLookupCount() - lookupsBefore, 4);  // never for the broadcast address
  EXPECT_EQ(ymapps_ctl_liveGeoLocations(), 0);                // every location released

  const std::vector<NetflowActionModel> flows = storedFlows();
  std::vector<std::string> remotes, zones;
  for (const NetflowActionModel& flow : flows) {
    remotes.push_back(flow.remote_ip);
    zones.push_back(flow.zone);
    EXPECT_GE(flow.timestamp, before);
    EXPECT_EQ(flow.end_time, flow.timestamp);
    // The multiplication is done signed and then cast, since the field is unsigned: a bias of -480
    // minutes becomes -28800000 ms wrapped into uint64_t.
    EXPECT_EQ(flow.link_time, static_cast<uint64_t>(int64_t{ym::os::env().timeZoneBiasMinutes()} * 60000));
    EXPECT_EQ(flow.duration, 5000u);
  }
  // The comparison includes the order, so rows must come back in the order of the batch.
  EXPECT_EQ(remotes, (std::vector<std::string>{"10.127.0.1", "10.0.0.0", "255.255.255.255", "1.2.3.4", "8.8.8.8"}));
  EXPECT_EQ(zones, (std::vector<std::string>{"局域网络", "局域网络", "局域网络", "未知地区", "美国"}));
  EXPECT_EQ(facade_->addinDatabase().selectDomainZones(kApp, "8.8.8.8", 0, kLater), std::vector<std::string>{"美国"});
  EXPECT_EQ(facade_->addinDatabase().selectDomainPorts(kApp, "8.8.8.8", 0), "53");

  const std::string log = recentLog();
  EXPECT_NE(log.find("NetflowAddin::postTask::updateNetflow "), std::string::npos) << log;
  EXPECT_EQ(log.find("can not get ipgeo"), std::string::npos) << log;
}

TEST_F(IngestIntoDatabase, ABatchOfOnlySkippedAddressesWritesNothingAndTakesNoLock) {
  ingestBatch({increment("127.0.0.1"), increment("0.0.0.0"), increment("127.10.0.1")}, *facade_);
  // Zero here also shows that SetUp() takes no database lock, which the count of three in the test
  // above relies on.
  EXPECT_EQ(env_.databaseLockTakes.load(), 0);
  EXPECT_TRUE(storedFlows().empty());
}

TEST_F(IngestIntoDatabase, WithoutTheGeoServiceTheBatchIsStoredWithUnknownZones) {
  ymapps_ctl_setIPGeoAvailable(0);
  ingestBatch({increment("8.8.8.8"), increment("255.255.255.255")}, *facade_);
  const std::vector<NetflowActionModel> flows = storedFlows();
  // An ASSERT, because the lines below index both rows and must not run on a shorter list.
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[0].zone, "未知地区");
  // The broadcast address is given its zone without a lookup, so it keeps the local one even when
  // the service is missing.
  EXPECT_EQ(flows[1].zone, "局域网络");
  EXPECT_NE(recentLog().find("NetflowAddin::can not get ipgeo::IYmIPGeo*, dll exception? "), std::string::npos);
}

TEST_F(IngestIntoDatabase, AStoredPortAndZoneAreRefreshedNotRepeated) {
  ymapps_ctl_addGeo("8.8.", 1, "美国", "California");
  ingestBatch({increment("8.8.8.8")}, *facade_);
  ingestBatch({increment("8.8.8.8")}, *facade_);
  // Detail rows are added for each batch, so two equal increments give two; only the zone and port
  // entries below are kept single.
  EXPECT_EQ(storedFlows().size(), 2u);
  EXPECT_EQ(facade_->addinDatabase().selectDomainZones(kApp, "8.8.8.8", 0, kLater), std::vector<std::string>{"美国"});
  // A repeated port would show up as a longer text than the single "443".
  EXPECT_EQ(facade_->addinDatabase().selectDomainPorts(kApp, "8.8.8.8", 0), "443");
}

}  // namespace
}  // namespace ymnetflowaction
