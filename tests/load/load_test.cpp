// Readers in several processes, each with several threads on query
// sessions, while the add-in ingests a batch every 100 ms and merges every
// few seconds. Nothing meets a busy database, no published increment is lost
// or counted twice (what was published against what is stored in detail and
// aggregates), and the add-in's memory stays flat.
//
// YM_LOAD_SECONDS sets the run's length (20 s by default, 6 s under a
// sanitizer); a minute is the local figure. YM_LOAD_READERS sets the number
// of reading processes (4), and YM_LOAD_TRACE=1 prints memory and the
// ingestion backlog every 50 batches. For ThreadSanitizer configure a tree
// with -DYM_SANITIZE=thread and run with YM_LOAD_SECONDS=5; the memory
// check is left out there, as under every sanitizer.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "addin/facade_factory.h"
#include "addin/netflow_addin.h"
#include "process_testing.h"
#include "query/ym_app_netflow_action.h"
#include "rel_scene.h"
#include "rel_support.h"
#include "sqlite/error.h"
#include "ym/clock.h"
#include "ym/refbase.h"
#include "ymapps_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace {

using Clock = std::chrono::steady_clock;
using ym::os::testing::ChildProcess;
using ymnetflowaction::NetflowAddin;

const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";
const char kApp[] = "com.example.loaded";
constexpr int kIncrementsPerBatch = 25;

int loadSeconds() {
  if (const char* text = std::getenv("YM_LOAD_SECONDS")) return std::max(1, std::atoi(text));
  return ymtest::sanitized() ? 6 : 20;
}

// Resident memory of this process in bytes: all of it, and the anonymous
// part (heap and stacks) alone. Code pages of the libraries come in as code
// paths run for the first time, so the flat-memory check is on the
// anonymous part; both are reported.
struct Resident {
  uint64_t all = 0;
  uint64_t anonymous = 0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.all = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    if (line.rfind("RssAnon:", 0) == 0) r.anonymous = std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
  }
  return r;
}

// One batch whose increments are all distinct connections (pid counts up).
std::string batchText(uint64_t& nextPid) {
  std::string text = "[";
  for (int i = 0; i < kIncrementsPerBatch; ++i, ++nextPid) {
    if (i) text += ",";
    text += std::string("{\"softwareID\":\"") + kApp + "\",\"ulSendedSize\":1,\"ulRecvedSize\":1,\"pid\":" +
            std::to_string(nextPid) +
            ",\"timestamp\":133500000000000000,\"ipFamily\":2,\"protocol\":6,\"localIP\":\"192.168.1.5\","
            "\"localPort\":50000,\"remoteIP\":\"10.0.0." + std::to_string(i) + "\",\"remotePort\":443}";
  }
  return text + "]";
}

struct ReaderTally {
  std::atomic<uint64_t> ops{0};
  std::atomic<uint64_t> busy{0};
  std::atomic<uint64_t> otherErrors{0};
};

// The reading process: threads that each open a query session and ask what
// the host's interface asks, until the deadline.
int readerProcess(int threads, Clock::time_point deadline, const std::filesystem::path& report) {
  ymusers_ctl_signIn(ymtest::kUser.c_str());
  if (ymusers_ctl_flush(10000) != 1) return 2;
  ReaderTally tally;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (Clock::now() < deadline) {
        ymnetflowaction::YmAppNetflowAction* session = ymnetflowaction::newAppNetflowAction();
        if (!session) {
          tally.otherErrors++;
          return;
        }
        for (int i = 0; i < 10 && Clock::now() < deadline; ++i) {
          try {
            const uint64_t now = ym::nowMs();
            ymnetflowaction::AppActionSummary summary{};
            session->getAppSummary(kApp, 0, now + 1, summary);
            if (auto* apps = session->getNetflowApps(0, now + 1)) apps->release();
            if (auto* trend = session->getAppFlowTrend(kApp, now - 600000, now + 1)) trend->release();
            ymnetflowaction::DomainActionSummary domain{};
            session->getDomainSummary(kApp, "10.0.0.1", 0, now + 1, domain);
            tally.ops += 4;
          } catch (const std::system_error& e) {
            (sqlite::is_error(e, SQLITE_BUSY) ? tally.busy : tally.otherErrors)++;
          } catch (...) {
            tally.otherErrors++;
          }
        }
        session->release();
      }
    });
  }
  for (std::thread& w : workers) w.join();
  std::ofstream(report) << tally.ops.load() << " " << tally.busy.load() << " " << tally.otherErrors.load();
  return 0;
}

class LoadTest : public RelScene {};

TEST_F(LoadTest, ReadersBesideIngestionAndMergesLoseNothingAndNeverMeetABusyDatabase) {
  const int seconds = loadSeconds();
  const int processes = std::getenv("YM_LOAD_READERS") ? std::max(0, std::atoi(std::getenv("YM_LOAD_READERS"))) : 4;
  const int threads = 8;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);

  // The readers are forked before this process starts any thread.
  std::vector<std::unique_ptr<ChildProcess>> readers;
  for (int p = 0; p < processes; ++p) {
    const auto report = home_ / ("reader-" + std::to_string(p));
    readers.push_back(std::make_unique<ChildProcess>(
        [=](const std::function<void()>&) { return readerProcess(threads, deadline, report); }));
  }

  ASSERT_EQ(ymapps_ctl_addApp(kApp, "Loaded", nullptr, nullptr, 0), 1);
  ymusers_ctl_signIn(ymtest::kUser.c_str());
  settle();
  NetflowAddin& addin = NetflowAddin::instance();
  addin.start();
  drainQueue();

  uint64_t nextPid = 1;
  uint64_t published = 0;
  uint64_t batches = 0;
  uint64_t merges = 0;
  uint64_t taskFailures = 0;  // tasks that the queue saw throw
  // Batches whose ingestion was seen to run. A line the worker writes
  // between the read of the log and its clearing is missed, so the backlog
  // derived from it is an upper bound.
  uint64_t ingested = 0;
  Resident warm;
  auto nextMerge = start + std::chrono::seconds(3);
  auto nextBatch = Clock::now();
  while (Clock::now() < deadline) {
    const std::string text = batchText(nextPid);
    ASSERT_TRUE(ymcore_ctl_publish(kStore, kListKey, text.data(), text.size()));
    addin.updateNetflow();  // reads the list on this thread, posts the ingestion
    published += kIncrementsPerBatch;
    ++batches;
    // The stand-in keeps its last 4096 records in memory, each batch's text
    // among them: forgotten here, so that what is measured is the add-in.
    for (const LogRecord& r : recentLog()) {
      ingested += r.message == "NetflowAddin::postTask::updateNetflow \n";
      if (r.message.find("task threw") != std::string::npos) {
        ++taskFailures;
        std::printf("load: %s", r.message.c_str());
      }
    }
    ymcore_ctl_clear_log();
    if (Clock::now() >= nextMerge) {
      addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
      ++merges;
      nextMerge += std::chrono::seconds(3);
    }
    if (std::getenv("YM_LOAD_TRACE") && batches % 50 == 0) {
      size_t threadsNow = 0;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threadsNow += entry.exists();
      const struct mallinfo2 heap = mallinfo2();
      std::printf("load: %llu batches, anonymous %llu kB, heap in use %zu kB, heap free %zu kB, mmapped %zu kB, "
                  "engine %lld kB, %zu threads, backlog %llu\n",
                  (unsigned long long)batches, (unsigned long long)(resident().anonymous / 1024),
                  heap.uordblks / 1024, heap.fordblks / 1024, heap.hblkhd / 1024,
                  (long long)(sqlite3_memory_used() / 1024), threadsNow,
                  (unsigned long long)(batches - ingested));
    }
    // Warm once every path has run a few times: the first merges, the
    // engine's caches of the tables that stay small.
    if (warm.all == 0 && Clock::now() >= start + std::chrono::seconds(seconds) / 2) warm = resident();
    nextBatch += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(nextBatch);  // the publisher's pace, not a wait for an outcome
  }
  // Measured with the load still on: batches still waiting for the worker
  // count, as they would in the host.
  const Resident end = resident();
  const uint64_t backlog = batches - ingested;
  drainQueue();

  addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
  drainQueue();

  uint64_t ops = 0, busy = 0, otherErrors = 0;
  for (int p = 0; p < processes; ++p) {
    EXPECT_EQ(readers[p]->wait(), 0) << "reader " << p;
    uint64_t o = 0, b = 0, e = 0;
    std::ifstream(home_ / ("reader-" + std::to_string(p))) >> o >> b >> e;
    ops += o;
    busy += b;
    otherErrors += e;
  }
  addin.stop();
  drainQueue();

  const ymtest::RawView view(ymtest::databasePath(home_));
  const int64_t detail = std::atoll(view.text("SELECT total(send_flow) FROM netflow_action_note").c_str());
  const int64_t merged = std::atoll(view.text("SELECT total(send_flow) FROM app_action_note").c_str());
  EXPECT_EQ(busy, 0u);
  EXPECT_EQ(otherErrors, 0u);
  if (processes > 0) {
    EXPECT_GT(ops, 0u);
  }
  EXPECT_EQ(static_cast<uint64_t>(detail + merged), published) << "detail " << detail << ", merged " << merged;
  EXPECT_EQ(view.integrity(), "ok");
  EXPECT_EQ(taskFailures, 0u);
  // Memory stays within 10% of the warm figure; held in plain builds only,
  // as a sanitizer keeps freed memory in quarantine. The check is on the
  // anonymous part: code pages of the libraries come in as paths run for
  // the first time. An ingestion that falls behind the publisher shows here,
  // as its waiting batches pile up.
  if (!ymtest::sanitized()) {
    EXPECT_LE(end.anonymous, warm.anonymous + warm.anonymous / 10)
        << "anonymous: warm " << warm.anonymous << ", end " << end.anonymous << ", backlog " << backlog;
  }
  std::printf("load: %d s, %d processes x %d threads, %llu reader operations, %llu batches (%llu increments), "
              "%llu merges, busy %llu, rows detail %lld + merged %lld, RSS warm %llu kB end %llu kB, anonymous warm %llu kB "
              "end %llu kB, batches waiting at the end at most %llu\n",
              seconds, processes, threads, (unsigned long long)ops, (unsigned long long)batches,
              (unsigned long long)published, (unsigned long long)merges, (unsigned long long)busy,
              (long long)detail, (long long)merged, (unsigned long long)(warm.all / 1024),
              (unsigned long long)(end.all / 1024), (unsigned long long)(warm.anonymous / 1024),
              (unsigned long long)(end.anonymous / 1024), (unsigned long long)backlog);
}

}  // namespace
