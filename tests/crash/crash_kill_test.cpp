// A writer process killed with SIGKILL at random points inside its batch
// writes: the detail insert, both upserts and the merge's two inserts. After
// every kill, every batch the writer saw committed is there in full, no
// batch is there in part, the file passes its integrity check, and the next
// process takes the lock the dead one may have held (abandoned counts as
// taken).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "rel_scene.h"
#include "process_testing.h"
#include "rel_support.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"
#include "ymusers_control.h"

namespace {

using ym::os::testing::ChildProcess;
using namespace ymnetflowaction;

constexpr size_t kBatch = 12;
constexpr int kRoundsPerFile = 25;  // then the database starts afresh, to stay small

// The five batch writes of round `round`, batch `k`; each kind's rows carry
// the batch's name, so a partial batch shows as a count other than kBatch.
// The zone upsert rewrites one fixed set of keys: a partial one would leave
// two different stamps.
[[noreturn]] void writeForever(int round, const std::filesystem::path& progress) {
  auto* storage = new NetworkActionStorage(ymtest::kUser);  // never closed: the process is killed
  NetworkActionDB& db = *storage->db();
  std::ofstream out(progress, std::ios::app);
  for (uint64_t k = 0;; ++k) {
    const std::string name = "r" + std::to_string(round) + "-" + std::to_string(k);
    const uint64_t now = ym::nowMs();
    db.insertNetflows(ymtest::flowRows(name, kBatch, now));
    out << "netflow_action_note " << name << std::endl;
    std::vector<AppPortModel> ports(kBatch);
    for (size_t i = 0; i < kBatch; ++i) ports[i] = AppPortModel{0, now, uint16_t(i + 1), name, "10.0.0.1"};
    db.upsertAppPorts(ports);
    out << "app_port_note " << name << std::endl;
    std::vector<DomainZoneModel> zones(kBatch);
    for (size_t i = 0; i < kBatch; ++i) zones[i] = DomainZoneModel{0, now * 1000 + k, "fixed", "d" + std::to_string(i), "Z"};
    db.upsertDomainZones(zones);
    db.insertAppActions(ymtest::appActionRows(name, kBatch, now));
    out << "app_action_note " << name << std::endl;
    std::vector<DomainActionModel> domains(kBatch);
    for (size_t i = 0; i < kBatch; ++i) {
      domains[i].timestamp = now;
      domains[i].appid = name;
      domains[i].domain = "d" + std::to_string(i);
    }
    db.insertDomainActions(domains);
    out << "domain_action_note " << name << std::endl;
  }
}

class CrashConsistency : public SignedInRelScene {};

TEST_F(CrashConsistency, KilledWritersLeaveWholeBatchesOnly) {
  const int kills = ymtest::scaled(200, 24);
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  const auto progress = home_ / "progress";
  int killedInsideWork = 0;

  for (int round = 0; round < kills; ++round) {
    if (round % kRoundsPerFile == 0) {
      std::error_code ec;
      std::filesystem::remove_all(dbFile_.parent_path(), ec);
      std::filesystem::remove(progress, ec);
    }
    {
      ChildProcess writer([&](const std::function<void()>& ready) -> int {
        ready();
        writeForever(round, progress);
      });
      ASSERT_TRUE(writer.waitUntilReady());
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));  // the kill point
      writer.kill();
      const int code = writer.wait();
      ASSERT_EQ(code, 128 + 9) << "the writer ended on its own in round " << round;
      ++killedInsideWork;
    }

    // The next process: its first operation takes the lock, abandoned or not.
    {
      NetworkActionStorage next(ymtest::kUser);
      ASSERT_NO_THROW(next.db()->selectActionAppIds(0, UINT64_MAX)) << "round " << round;
    }
    const ymtest::RawView view(dbFile_);
    ASSERT_EQ(view.integrity(), "ok") << "round " << round;
    for (const char* table : {"netflow_action_note", "app_port_note", "app_action_note", "domain_action_note"}) {
      EXPECT_EQ(view.text(std::string("SELECT appid || ':' || count(*) FROM ") + table +
                          " GROUP BY appid HAVING count(*) != " + std::to_string(kBatch)),
                "")
          << table << " holds a partial batch after round " << round;
    }
    EXPECT_EQ(view.text("SELECT count(DISTINCT timestamp) > 1 FROM domain_zone_note"), "0") << "round " << round;
    EXPECT_EQ(view.count("domain_zone_note") % static_cast<int64_t>(kBatch), 0);
    // Every batch the writer saw committed is there.
    std::ifstream lines(progress);
    std::map<std::string, std::vector<std::string>> committed;
    std::string table, name;
    while (lines >> table >> name) committed[table].push_back(name);
    for (const auto& [t, names] : committed) {
      for (const std::string& n : names) {
        if (n.rfind("r" + std::to_string(round) + "-", 0) != 0) continue;  // earlier rounds were checked then
        ASSERT_EQ(view.count(t, "appid = '" + n + "'"), static_cast<int64_t>(kBatch)) << t << " " << n;
      }
    }
    if (HasFailure()) return;
  }
  RecordProperty("kills", std::to_string(killedInsideWork));
  std::printf("crash consistency: %d writers killed\n", killedInsideWork);
}

}  // namespace
