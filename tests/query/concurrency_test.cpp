// Several threads on two facades query one user's database while another
// thread writes through its own NetworkActionDB: nothing crashes, nothing
// raises, and no written row is lost. Each database operation takes the
// cross-process lock for itself, so readers see the writer's batches appear
// whole and in order.
//
// For a ThreadSanitizer run of this suite: configure a build tree with
// -DYM_SANITIZE=thread and run query_concurrency_test there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "query/ym_app_netflow_action.h"
#include "query_scene.h"
#include "ym/refptr.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

constexpr int kBatches = 40;
constexpr int kRowsPerBatch = 5;
constexpr int kRows = kBatches * kRowsPerBatch;
constexpr int kReadersPerFacade = 2;

class Concurrency : public QueryScene {
 protected:
  void recordFailure(const std::string& what) {
    std::lock_guard<std::mutex> hold(failuresMutex_);
    failures_.push_back(what);
  }
  std::vector<std::string> failures() {
    std::lock_guard<std::mutex> hold(failuresMutex_);
    return failures_;
  }

 private:
  std::mutex failuresMutex_;
  std::vector<std::string> failures_;
};

// What one reader saw in one round: rows, and the trend's total bytes.
struct Seen {
  int32_t rows = 0;
  uint64_t bytes = 0;
};

Seen readOnce(AppNetflowAction& facade) {
  Seen seen;
  if (auto rows = Ym::RefPtr<AppNetflowArray>::adopt(facade.getNetflows(kApp, kBase, kBase + kRows))) {
    seen.rows = rows->size();
  }
  if (auto trend = Ym::RefPtr<AppFlowArray>::adopt(facade.getAppFlowTrend(kApp, kBase, kBase + kRows))) {
    seen.bytes = trend->at(4)->flow();
  }
  DomainActionSummary summary{};
  facade.getDomainSummary(kApp, "a.example", kBase, kBase + kRows, summary);
  Ym::RefPtr<AppDataArray>::adopt(facade.getNetflowApps(kBase, kBase + kRows));
  return seen;
}

TEST_F(Concurrency, ReadersOnTwoFacadesSeeEveryRowOfAConcurrentWriter) {
  // Nothing has opened the file yet: readers and the writer race on its
  // first open (and schema) as well, which happens under the lock too.
  auto first = Ym::RefPtr<YmAppNetflowAction>::adopt(new YmAppNetflowAction());
  auto second = Ym::RefPtr<YmAppNetflowAction>::adopt(new YmAppNetflowAction());
  AppNetflowAction* facades[] = {first.get(), second.get()};

  std::atomic<bool> writerDone{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    try {
      for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<NetflowActionModel> rows;
        for (int i = 0; i < kRowsPerBatch; ++i) {
          const int n = batch * kRowsPerBatch + i;
          rows.push_back(netflowRow(kApp, "a.example", kBase + n, 1, 2, static_cast<uint16_t>(n)));
        }
        writer().insertNetflows(rows);
      }
    } catch (const std::exception& e) {
      recordFailure(std::string("writer: ") + e.what());
    }
    writerDone = true;
  });
  for (AppNetflowAction* facade : facades) {
    for (int r = 0; r < kReadersPerFacade; ++r) {
      threads.emplace_back([&, facade] {
        try {
          Seen last;
          bool done = false;
          while (!done) {
            done = writerDone.load();  // one more round after the writer ended
            const Seen seen = readOnce(*facade);
            if (seen.rows < last.rows || seen.bytes < last.bytes) recordFailure("a row went missing");
            if (seen.rows % kRowsPerBatch != 0) recordFailure("half a batch was visible");
            // Two operations, not one snapshot: the writer may add batches
            // between them, never take rows away.
            if (seen.bytes < 3u * static_cast<uint64_t>(seen.rows)) recordFailure("the trend lost bytes");
            last = seen;
          }
          if (last.rows != kRows || last.bytes != 3u * kRows) recordFailure("the final read missed rows");
        } catch (const std::exception& e) {
          recordFailure(std::string("reader: ") + e.what());
        }
      });
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ymtest
