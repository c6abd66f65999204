// The product's interfaces, slot by slot, against the built module.
//
// This program is a host compiled from frozen copies of the interfaces
// (frozen/, written from the product's tables, never from ympublic/). It
// loads stand-ins built from the same frozen copies of the sibling
// libraries, then the add-in module, and drives a whole session through
// the four exports: sign-in, ingestion, a merge on notification 41, every
// operation of the query interface and every getter of its results, and
// sign-out. A slot moved, added or removed in one of ympublic's interface
// headers makes one side call a slot the other side did not mean: an
// answer comes back wrong, an expected call is missing from the stand-ins'
// journals, or an unused position is called.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frozen/appnetflowaction.h"
#include "fresh_folder.h"
#include "ym/platform/env.h"

namespace {

using namespace ymnetflowaction;
namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 20000;
const char kUser[] = "frozen-user";
const char* const kStandIns[] = {"ymcore.dll", "ymusers.dll", "ymconfig.dll", "ymapps.dll", "ymevents.dll",
                                 "velobjects.dll"};

uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// One published increment; the connection time 0 gives every row the
// longest duration, 5000 ms.
std::string increment(const char* app, uint64_t pid, int protocol, int localPort, const char* remote,
                      int remotePort, uint64_t sent, uint64_t received) {
  return std::string("{\"softwareID\":\"") + app + "\",\"ulSendedSize\":" + std::to_string(sent) +
         ",\"ulRecvedSize\":" + std::to_string(received) + ",\"ulSendRate\":0,\"ulRecvRate\":0,\"pid\":" +
         std::to_string(pid) + ",\"timestamp\":0,\"ipFamily\":2,\"protocol\":" + std::to_string(protocol) +
         ",\"localIP\":\"198.51.100.10\",\"localPort\":" + std::to_string(localPort) + ",\"remoteIP\":\"" + remote +
         "\",\"remotePort\":" + std::to_string(remotePort) + "}";
}

void writeFile(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

void collect(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

std::vector<std::string> texts(AppStringArray* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (int32_t i = 0; i < array->size(); ++i) out.push_back(array->at(static_cast<uint32_t>(i))->value());
  EXPECT_EQ(array->at(static_cast<uint32_t>(array->size())), nullptr);
  array->release();
  return out;
}

// The application ids of an AppData array, each through its appInfo.
std::vector<std::string> appIds(AppDataArray* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (int32_t i = 0; i < array->size(); ++i) {
    ymapps::LocalAppInfo* info = array->at(static_cast<uint32_t>(i))->appInfo();
    if (!info) {
      out.push_back("(no record)");
      continue;
    }
    out.push_back(std::string(info->id()) + "/" + info->name());
    EXPECT_EQ(info->release(), 1);
  }
  EXPECT_EQ(array->at(static_cast<uint32_t>(array->size())), nullptr);
  array->release();
  return out;
}

struct Point {
  uint64_t flow, time;
  bool operator==(const Point& o) const { return flow == o.flow && time == o.time; }
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "{" << p.flow << " @" << p.time << "}"; }

std::vector<Point> points(AppFlowArray* array) {
  std::vector<Point> out;
  if (!array) return out;
  for (int32_t i = 0; i < array->size(); ++i) {
    AppFlow* p = array->at(static_cast<uint32_t>(i));
    out.push_back({p->flow(), p->time()});
  }
  array->release();
  return out;
}

// The five bucket ends of a trend over [start, end).
std::vector<uint64_t> bucketEnds(uint64_t start, uint64_t end) {
  const uint64_t step = (end - start) / 5;
  return {start + step, start + 2 * step, start + 3 * step, start + 4 * step, end};
}

class FrozenInterfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = ymtest::freshFolder("ym-frozen-abi-");
    install_ = home_ / "app-install";
    data_ = home_ / "app-data";
    fs::create_directories(install_);
    fs::create_directories(data_ / "inner");
    writeFile(install_ / "program.bin", 1000);
    writeFile(data_ / "state.db", 300);
    writeFile(data_ / "inner" / "cache.txt", 33);

    auto& env = ym::os::env();
    for (const char* name : kStandIns) {
      const ym::wstring file = env.moduleFileName(ym::os::fromUtf8(name));
      const ym::wstring path = ym::os::fromUtf8(ABI_STANDIN_DIR) + ym::os::kPathSeparator + file;
      ym::os::ModuleHandle module = env.loadModule(path);
      ASSERT_NE(module, nullptr) << name;
      modules_.push_back(module);
    }
    call<void (*)(const char16_t*)>(0, "abi_ymcore_set_home")(home_.u16string().c_str());
    call<void (*)(const char*, const char*)>(3, "abi_ymapps_set_folders")(install_.u8string().c_str(),
                                                                         data_.u8string().c_str());
    call<void (*)(void*)>(5, "abi_velobjects_set_base")(modules_[5]);

    // An unreadable file where the user's database goes: the first open
    // discards it, which asks the base library for a unique text.
    const fs::path folder = home_ / "Documents" / "frozen-seed" / kUser / "netflowaction";
    fs::create_directories(folder);
    writeFile(folder / "netflow.dat", 4096);

    addin_ = env.loadModule(ym::os::fromUtf8(YM_ADDIN_MODULE_PATH));
    ASSERT_NE(addin_, nullptr);
    initialize_ = reinterpret_cast<FrozenVoidExport>(env.findExport(addin_, "initialize"));
    stop_ = reinterpret_cast<FrozenVoidExport>(env.findExport(addin_, "stop"));
    updateNetflow_ = reinterpret_cast<FrozenVoidExport>(env.findExport(addin_, "updateNetflow"));
    openQuerySession_ = reinterpret_cast<FrozenOpenQuerySession>(env.findExport(addin_, "openQuerySession"));
    ASSERT_TRUE(initialize_ && stop_ && updateNetflow_ && openQuerySession_);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  template <class Fn>
  Fn call(size_t module, const char* name) {
    auto fn = reinterpret_cast<Fn>(ym::os::env().findExport(modules_[module], name));
    if (!fn) ADD_FAILURE() << "missing " << name;
    return fn;
  }

  void settle() { ASSERT_EQ(call<int32_t (*)(uint32_t)>(0, "abi_ymcore_wait_idle")(kWaitMs), 1); }

  void publishAndUpdate(const std::vector<std::string>& increments) {
    std::string list = "[";
    for (const std::string& one : increments) list += (list.size() > 1 ? "," : "") + one;
    call<void (*)(const char*)>(0, "abi_ymcore_publish")((list + "]").c_str());
    updateNetflow_();
    settle();
  }

  // Every call the stand-ins received, once each.
  std::set<std::string> journal() {
    std::set<std::string> calls;
    for (size_t i = 0; i < modules_.size(); ++i) {
      std::vector<std::string> lines;
      call<void (*)(void (*)(const char*, void*), void*)>(i, "abi_calls")(collect, &lines);
      calls.insert(lines.begin(), lines.end());
    }
    return calls;
  }

  int32_t liveObjects() {
    int32_t live = 0;
    for (size_t i = 0; i < modules_.size(); ++i) live += call<int32_t (*)()>(i, "abi_live_objects")();
    return live;
  }

  std::vector<std::string> log() {
    std::vector<std::string> lines;
    call<void (*)(void (*)(const char*, void*), void*)>(0, "abi_ymcore_log")(collect, &lines);
    return lines;
  }

  fs::path home_, install_, data_;
  std::vector<ym::os::ModuleHandle> modules_;
  ym::os::ModuleHandle addin_ = nullptr;
  FrozenVoidExport initialize_ = nullptr, stop_ = nullptr, updateNetflow_ = nullptr;
  FrozenOpenQuerySession openQuerySession_ = nullptr;
};

TEST_F(FrozenInterfacesTest, EverySlotOfEveryInterfaceMeetsItsCounterpart) {
  call<void (*)(const char*)>(1, "abi_ymusers_sign_in")(kUser);
  initialize_();
  settle();
  ASSERT_EQ(call<int32_t (*)()>(4, "abi_ymevents_live_sessions")(), 1);

  // Batch A: two connections of app.one, and two the ingestion skips.
  publishAndUpdate({increment("app.one", 4242, 6, 50001, "198.51.100.7", 443, 1000, 5100),
                    increment("app.one", 4242, 6, 50002, "203.0.113.9", 80, 200, 700),
                    increment("app.one", 4242, 6, 50004, "127.0.0.1", 631, 9, 9),
                    increment("app.one", 4242, 6, 50005, "0.0.0.0", 53, 9, 9)});
  // The merge's window starts where the start task left the watermark and
  // must be more than a millisecond long.
  const int64_t watermark = call<int64_t (*)(const char*, int64_t)>(2, "abi_ymconfig_int64")(
      "frozen-user_netflow_timestamp", 0);
  while (static_cast<int64_t>(nowMs()) < watermark + 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  call<void (*)(int32_t)>(2, "abi_ymconfig_notify")(40);  // not ours: nothing happens
  call<void (*)(int32_t)>(2, "abi_ymconfig_notify")(41);  // merges batch A
  settle();
  // The observer's five other operations stay empty: no start, no stop.
  call<void (*)()>(1, "abi_ymusers_tell_the_rest")();
  settle();
  ASSERT_EQ(call<int32_t (*)()>(4, "abi_ymevents_live_sessions")(), 1);

  // Batch B: one connection of app.two, left as detail.
  const uint64_t beforeB = nowMs();
  publishAndUpdate({increment("app.two", 4243, 17, 50003, "198.51.100.7", 8443, 30, 40)});
  const uint64_t afterB = nowMs();
  const uint64_t far = afterB + 10ull * 24 * 3600 * 1000;

  AppNetflowAction* session = openQuerySession_();
  ASSERT_NE(session, nullptr);
  session->addRef();

  EXPECT_EQ(appIds(session->getNetflowApps(0, far)), (std::vector<std::string>{"app.two/App Two"}));
  EXPECT_EQ(texts(session->getNetflowDomains("app.two", 0, far)), (std::vector<std::string>{"198.51.100.7"}));
  EXPECT_EQ(appIds(session->getActionApps(0, far)), (std::vector<std::string>{"app.one/App One"}));
  const std::vector<std::string> actionDomains = texts(session->getActionDomains("app.one", 0, far));
  EXPECT_EQ(std::set<std::string>(actionDomains.begin(), actionDomains.end()),
            (std::set<std::string>{"198.51.100.7", "203.0.113.9"}));

  {
    DomainActionArray* rows = session->getDomainActions("app.one", 0, far);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 2);
    std::set<std::string> seen;
    for (uint32_t i = 0; i < 2; ++i) {
      DomainAction* r = rows->at(i);
      seen.insert(r->domain() + " duration " + std::to_string(r->duration()) + " sent " +
                  std::to_string(r->sendFlow()) + " received " + std::to_string(r->recvFlow()) + " count " +
                  std::to_string(r->count()));
    }
    EXPECT_EQ(rows->at(2), nullptr);
    EXPECT_EQ(seen, (std::set<std::string>{"198.51.100.7 duration 5000 sent 1000 received 5100 count 1",
                                           "203.0.113.9 duration 5000 sent 200 received 700 count 1"}));
    EXPECT_EQ(rows->release(), 1);
  }

  EXPECT_EQ(texts(session->getDomainZones("app.one", "198.51.100.7", 0)), (std::vector<std::string>{"Ruritania"}));
  EXPECT_EQ(texts(session->getDomainPorts("app.one", "198.51.100.7", 0)), (std::vector<std::string>{"443"}));

  // Over ten days: the aggregates; batch A's lie in the last bucket.
  {
    const std::vector<uint64_t> ends = bucketEnds(0, far);
    EXPECT_EQ(points(session->getAppFlowTrend("app.one", 0, far)),
              (std::vector<Point>{{0, ends[0]}, {0, ends[1]}, {0, ends[2]}, {0, ends[3]}, {7000, ends[4]}}));
  }
  // Under an hour: the detail; batch B's row lies in the first bucket.
  {
    const uint64_t end = beforeB + 1800000;
    const std::vector<uint64_t> ends = bucketEnds(beforeB, end);
    EXPECT_EQ(points(session->getAppFlowTrend("app.two", beforeB, end)),
              (std::vector<Point>{{70, ends[0]}, {70, ends[1]}, {70, ends[2]}, {70, ends[3]}, {70, ends[4]}}));
  }

  {
    AppNetflowArray* rows = session->getNetflows("app.two", 0, far);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(1), nullptr);
    AppNetflow* r = rows->at(0);
    r->addRef();  // kept beyond the array
    EXPECT_EQ(rows->release(), 1);
    EXPECT_GE(r->timestamp(), beforeB);
    EXPECT_LE(r->timestamp(), afterB);
    EXPECT_EQ(r->endTime(), r->timestamp());
    EXPECT_EQ(r->duration(), 5000u);
    EXPECT_EQ(r->sendFlow(), 30u);
    EXPECT_EQ(r->recvFlow(), 40u);
    EXPECT_EQ(r->pid(), 4243u);
    EXPECT_EQ(r->family(), 2u);
    EXPECT_EQ(r->prot(), 17u);
    EXPECT_EQ(r->appId(), "app.two");
    EXPECT_EQ(r->localIp(), "198.51.100.10");
    EXPECT_EQ(r->localPort(), 50003u);
    EXPECT_EQ(r->remoteIp(), "198.51.100.7");
    EXPECT_EQ(r->remotePort(), 8443u);
    EXPECT_EQ(r->domain(), "198.51.100.7");
    EXPECT_EQ(r->zone(), "Ruritania");
    EXPECT_EQ(r->remoteIpType(), 0u);
    EXPECT_EQ(r->release(), 1);
  }

  {
    AppActionSummary s{};
    EXPECT_TRUE(session->getAppSummary("app.one", 0, far, s));
    // Four passed and one blocked event; install 1000 bytes in one file,
    // data 300 + 33 bytes in two.
    EXPECT_EQ(s.send_flow, 1200u);
    EXPECT_EQ(s.recv_flow, 5800u);
    EXPECT_EQ(s.duration, 10000u);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.block, 1u);
    EXPECT_EQ(s.pass, 4u);
    EXPECT_EQ(s.file_count, 3u);
    EXPECT_EQ(s.app_inc, 1000);
    EXPECT_EQ(s.data_inc, 333);
  }
  {
    DomainActionSummary s{};
    EXPECT_TRUE(session->getDomainSummary("app.one", "198.51.100.7", 0, far, s));
    EXPECT_EQ(s.send_flow, 1000u);
    EXPECT_EQ(s.recv_flow, 5100u);
    EXPECT_EQ(s.duration, 5000u);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.ports, "443");
  }
  {
    // No aggregates yet: count and duration come from the detail.
    DomainActionSummary s{};
    EXPECT_TRUE(session->getDomainSummary("app.two", "198.51.100.7", 0, far, s));
    EXPECT_EQ(s.send_flow, 0u);
    EXPECT_EQ(s.recv_flow, 0u);
    EXPECT_EQ(s.duration, 5000u);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.ports, "8443");
  }

  // The detail goes first, the aggregates with everything else.
  session->clearNetflowsBefore(far);
  EXPECT_EQ(session->getNetflows("app.two", 0, far), nullptr);
  EXPECT_EQ(appIds(session->getActionApps(0, far)), (std::vector<std::string>{"app.one/App One"}));
  session->clearAllBefore(far);
  EXPECT_EQ(session->getActionApps(0, far), nullptr);
  EXPECT_EQ(session->release(), 1);

  // Sign-out stops; a sign-in starts again and finds the settings stored.
  call<void (*)()>(1, "abi_ymusers_sign_out")();
  settle();
  EXPECT_EQ(call<int32_t (*)()>(4, "abi_ymevents_live_sessions")(), 0);
  call<void (*)(const char*)>(1, "abi_ymusers_sign_in")(kUser);
  settle();
  EXPECT_EQ(call<int32_t (*)()>(4, "abi_ymevents_live_sessions")(), 1);
  stop_();
  settle();
  EXPECT_EQ(call<int32_t (*)()>(4, "abi_ymevents_live_sessions")(), 0);

  // What the add-in called of each sibling table, and nothing else: no
  // unused position, no loader (every sibling was found loaded).
  const std::set<std::string> expected{
      // base services
      "createTaskQueue(1)", "TaskQueue.post", "homeDirectory(1,260)", "createDirectories", "getSecuritySeed",
      "openSharedMemory(Global\\com.tarnwick.ymnetflow,10485760)", "mmkvWithID(com.tarnwick.netflow,2,,)",
      "MmkvStore.getValue(netflow-realtime-list-inc,null)", "MmkvStore.getValue(netflow-realtime-list-inc,buffer)",
      "generateUuid", "Buffer.data", "Buffer.size",
      // user centre
      "UserCenter.currentUser", "IUser.userId", "UserCenter.userStateSubject", "IUserStateSubject.addObserver",
      // settings and notifications
      "NotificationCenter.addObserver", "Notification.id", "KVStore.getString(netflow_merge_userid,null)",
      "KVStore.getString(netflow_merge_userid,buffer)", "KVStore.setString(netflow_merge_userid,frozen-user)",
      "KVStore.getInt64(netflow-last_history_stat_time)", "KVStore.setInt64(netflow-last_history_stat_time)",
      "KVStore.getInt64(frozen-user_netflow_timestamp)", "KVStore.setInt64(frozen-user_netflow_timestamp)",
      // application centre and geolocation
      "LocalAppCenterEx.installedApps", "LocalAppList.count", "LocalAppList.item(0)",
      "LocalAppCenterEx.findApp(app.one)", "LocalAppCenter.findApp(app.one)", "LocalAppCenter.findApp(app.two)",
      "LocalAppInfo.id", "LocalAppInfo.name", "LocalAppInfo.installLocation", "LocalAppInfo.dataLocationCount",
      "LocalAppInfo.dataLocation(0)", "IYmIPGeo.lookup(198.51.100.7,0)", "IYmIPGeo.lookup(203.0.113.9,0)",
      "IPGeoLocation.isPublic", "IPGeoLocation.country",
      // event log
      "openQuerySession(frozen-user)", "EventQuerySession.query(status 3)", "EventQuerySession.query(status 4)",
      "EventResultSet.count", "EventResultSet.row", "EventRow.detailText",
      // object factory and digest service
      "CreateVELObject(0x7E100001)", "CreateVELObject(0x7E100002)", "CreateVELObject(0x7E100003)",
      "CreateVELObject(0x7E100004)", "ModuleRegistry.getModule(module.base)", "CreateVELObject(0x7E200001)",
      "DigestService.digest(1,0)"};
  EXPECT_EQ(journal(), expected);
  // Every record, location, event and digest service handed out was released.
  EXPECT_EQ(liveObjects(), 0);

  // The log's parameters in their order: level, file, line, function,
  // message, length.
  const std::vector<std::string> lines = log();
  for (const char* line : {"2 initialize: ymnetflowaction: initialize  \n", "2 stop: ymnetflowaction: stop  \n",
                           "2 updateNetflow: ymnetflowaction: updateNetflow  \n",
                           "2 NetflowAddin::closeDb: close log db  \n"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

}  // namespace
