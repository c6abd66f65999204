// Ingestion beside 8 reading processes (8 threads each, looping over the
// host's queries on fresh sessions), on a database that already holds 100k
// or 1M detail rows (the realistic mix unless YM_BENCH_LOAD_MIX=simple), against the same ingestion with no reader. The
// publisher hands a batch of 1,000 increments to the writer every second
// (YM_BENCH_LOAD_BATCH, YM_BENCH_LOAD_PERIOD_MS); the writer ingests them
// one after another. Reported: the writer's median time per batch (the
// ratio), how far the latest start of a batch fell behind its schedule
// (against one period), the most batches ever waiting for the writer, and
// the growth of the process's anonymous memory from half-time to the end.
//
// This process never runs a thread of its own, so that every process it
// forks starts clean: the rows are written by a child, and the readers and
// the writer are children too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addin/facade_factory.h"
#include "process_testing.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/bench_folder.h"
#include "support/ratio_report.h"
#include "support/realistic_mix.h"
#include "support/rows.h"
#include "tasks/flow_ingestion.h"
#include "ym/clock.h"
#include "ymcore_control.h"
#include "ymusers_control.h"
#include "velobjects_control.h"
#include "storage/database_location.h"

namespace ymbench {
namespace {

using Clock = std::chrono::steady_clock;
using ym::os::testing::ChildProcess;
using ymnetflowaction::YmAppNetflowAction;

constexpr int kReaders = 8;
constexpr int kThreadsPerReader = 8;
const size_t kPerBatch = sizeFromEnv("YM_BENCH_LOAD_BATCH", 1000);
const int kQueriesPerSession = static_cast<int>(sizeFromEnv("YM_BENCH_LOAD_SESSION_QUERIES", 10));
const auto kPace = std::chrono::milliseconds(sizeFromEnv("YM_BENCH_LOAD_PERIOD_MS", 1000));

int runSeconds() { return static_cast<int>(sizeFromEnv("YM_BENCH_LOAD_SECONDS", 20)); }

uint64_t anonymousKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

std::string userOf(size_t rows) { return "bench-load-" + std::to_string(rows); }

struct Facade {
  explicit Facade(YmAppNetflowAction* f) : facade(f) {}
  ~Facade() {
    if (facade) ymnetflowaction::destroyAppNetflowAction(facade);
  }
  YmAppNetflowAction* facade;
};

bool signIn(const std::string& user) {
  ymusers_ctl_signIn(user.c_str());
  if (ymusers_ctl_flush(10000) != 1) return false;
  // Without the digest service no key exists and nothing would open.
  if (velobjects_ctl_liveDigestServices() < 0 || ymnetflowaction::makeDatabaseKey(user).empty()) {
    std::fprintf(stderr, "no database key for %s\n", user.c_str());
    return false;
  }
  return true;
}

// Which rows the readers read: the realistic mix (support/realistic_mix.h,
// its detail ending now and a week of aggregates before it), or with
// YM_BENCH_LOAD_MIX=simple the rows of rows.h (50 applications, every key
// its own address, stored long ago).
bool simpleMix() {
  const char* mix = std::getenv("YM_BENCH_LOAD_MIX");
  return mix && std::string(mix) == "simple";
}

// The database of `rows` detail rows, written once per size by a child.
bool prepareDatabase(size_t rows) {
  static std::vector<size_t> prepared;
  for (size_t done : prepared) {
    if (done == rows) return true;
  }
  ChildProcess filler([rows](const std::function<void()>&) {
    if (!signIn(userOf(rows))) return 2;
    Facade session(ymnetflowaction::newAppNetflowAction());
    if (!session.facade) return 3;
    auto& db = session.facade->addinDatabase();
    if (simpleMix()) {
      for (size_t k = 0; k * 1000 < rows; ++k) db.insertNetflows(netflowBatch(k, 1000));
      return 0;
    }
    const uint64_t start = ym::nowMs() - (rows / kMixBatch) * kMixBatchMs;
    const MixAggregates week = mixWeekOfAggregates(start, mixWeekDomainRows());
    db.insertAppActions(week.apps);
    db.insertDomainActions(week.domains);
    std::vector<ymnetflowaction::NetflowActionModel> batch;
    for (size_t i = 0; i < rows; ++i) {
      batch.push_back(mixRow(i, start));
      if (batch.size() == 10000 || i + 1 == rows) {
        db.insertNetflows(batch);
        batch.clear();
      }
    }
    return 0;
  });
  if (filler.wait() != 0) return false;
  prepared.push_back(rows);
  return true;
}

int readerProcess(const std::string& user, Clock::time_point deadline) {
  if (!signIn(user)) return 2;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerReader; ++t) {
    threads.emplace_back([&, t] {
      while (Clock::now() < deadline) {
        Facade session(ymnetflowaction::newAppNetflowAction());
        if (!session.facade) {
          failures++;
          return;
        }
        for (int i = 0; i < kQueriesPerSession && Clock::now() < deadline; ++i) {
          try {
            const uint64_t now = ym::nowMs();
            const size_t appIndex = static_cast<size_t>(t + i) % (simpleMix() ? kApps : kMixApps);
            const std::string app = simpleMix() ? appIdOf(appIndex) : mixAppId(appIndex);
            const std::string domain = simpleMix() ? remoteIpOf(static_cast<size_t>(i))
                                                   : mixDomainOf(appIndex, static_cast<size_t>(i) % mixDomainsOf(appIndex));
            ymnetflowaction::AppActionSummary summary{};
            session.facade->getAppSummary(app, 0, now + 1, summary);
            // Over every stored row, as the load test asks.
            if (auto* apps = session.facade->getNetflowApps(0, now + 1)) apps->release();
            if (auto* trend = session.facade->getAppFlowTrend(app, now - 600000, now + 1)) trend->release();
            ymnetflowaction::DomainActionSummary figures{};
            session.facade->getDomainSummary(app, domain, 0, now + 1, figures);
          } catch (const std::exception& e) {
            // One line per process, so that a failure says what it was.
            if (failures++ == 0) std::fprintf(stderr, "a reading process's query failed: %s\n", e.what());
          } catch (...) {
            if (failures++ == 0) std::fprintf(stderr, "a reading process's query failed\n");
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return failures.load() == 0 ? 0 : 1;
}

struct LoadFigures {
  double perBatch = 0;        // seconds of writer time per batch, the median
  double latestStart = 0;     // seconds a batch's start was behind its schedule, at most
  size_t mostWaiting = 0;     // batches waiting for the writer, at most
  uint64_t warmKiB = 0;       // anonymous memory at half-time
  uint64_t endKiB = 0;        // and at the end, with the load still on
  size_t batches = 0;
};

// The writing process: the publisher's pace and the writer behind it,
// until `deadline`; the figures go to `report`.
int writerProcess(size_t rows, Clock::time_point deadline, const std::string& report) {
  LoadFigures figures;
  const auto start = Clock::now();
  if (!signIn(userOf(rows))) return 2;
  Facade writer(ymnetflowaction::newAppNetflowAction());
  if (!writer.facade) return 3;
  const uint64_t startMs = ym::nowMs();
  writer.facade->addinDatabase().setTakesTurns(false);  // as the add-in's own facade

  std::mutex lock;
  std::condition_variable posted;
  // Each batch with the time it was due.
  std::deque<std::pair<Clock::time_point, std::vector<RealtimeFlowInc>>> waiting;
  bool closed = false;
  std::vector<double> times;
  size_t written = 0;
  std::thread worker([&] {
    for (;;) {
      std::vector<RealtimeFlowInc> batch;
      Clock::time_point due;
      {
        std::unique_lock<std::mutex> hold(lock);
        posted.wait(hold, [&] { return closed || !waiting.empty(); });
        if (waiting.empty()) return;
        due = waiting.front().first;
        batch = std::move(waiting.front().second);
        waiting.pop_front();
      }
      const auto begin = Clock::now();
      figures.latestStart = std::max(figures.latestStart, std::chrono::duration<double>(begin - due).count());
      ymnetflowaction::ingestBatch(batch, *writer.facade);
      times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
      ++written;
    }
  });
  auto next = Clock::now();
  size_t k = 0;
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> hold(lock);
      waiting.emplace_back(next, incrementBatch(k++, kPerBatch));
      figures.mostWaiting = std::max(figures.mostWaiting, waiting.size());
    }
    posted.notify_one();
    if (figures.warmKiB == 0 && Clock::now() >= start + (deadline - start) / 2) figures.warmKiB = anonymousKiB();
    next += kPace;
    std::this_thread::sleep_until(next);  // the publisher's pace
  }
  figures.endKiB = anonymousKiB();
  {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
  }
  posted.notify_one();
  worker.join();
  // Every batch reached the table.
  size_t stored = 0;
  writer.facade->addinDatabase().visitWindowNetflows(startMs, UINT64_MAX,
                                                     [&stored](const ymnetflowaction::NetflowActionModel&) { ++stored; });
  if (stored != written * kPerBatch) {
    std::fprintf(stderr, "stored %zu of %zu increments\n", stored, written * kPerBatch);
    return 4;
  }
  figures.batches = written;
  std::sort(times.begin(), times.end());
  figures.perBatch = times.empty() ? 0 : times[times.size() / 2];
  std::ofstream(report) << figures.perBatch << " " << figures.latestStart << " " << figures.mostWaiting << " " << figures.warmKiB << " "
                        << figures.endKiB << " " << figures.batches;
  return 0;
}

LoadFigures ingestBeside(size_t rows, int readers) {
  const auto deadline = Clock::now() + std::chrono::seconds(runSeconds());
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < readers; ++p) {
    children.push_back(std::make_unique<ChildProcess>(
        [rows, deadline](const std::function<void()>&) { return readerProcess(userOf(rows), deadline); }));
  }
  const std::string report = (benchRoot() / "ym-bench-reader-load-figures").string();
  std::remove(report.c_str());
  ChildProcess writer([&](const std::function<void()>&) { return writerProcess(rows, deadline, report); });
  LoadFigures figures;
  if (const int code = writer.wait()) addFailure("the writing process failed: " + std::to_string(code));
  for (auto& child : children) {
    if (child->wait() != 0) addFailure("a reading process failed");
  }
  std::ifstream(report) >> figures.perBatch >> figures.latestStart >> figures.mostWaiting >> figures.warmKiB >> figures.endKiB >>
      figures.batches;
  return figures;
}

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms per batch", seconds * 1e3);
  return text;
}

void readerLoad(benchmark::State& state, size_t rows) {
  static const bool homeSet = [] {
    ymcore_ctl_reset();
    ymcore_ctl_set_home(freshFolder("ym-bench-reader-load").u8string().c_str());
    return true;
  }();
  (void)homeSet;
  if (!prepareDatabase(rows)) {
    state.SkipWithError("the detail rows were not written");
    return;
  }
  LoadFigures loaded, alone;
  for (auto _ : state) {
    loaded = ingestBeside(rows, kReaders);
    alone = ingestBeside(rows, 0);
  }
  const RatioRow row{"ingestion beside 8 reading processes",
                     std::to_string(rows) + (simpleMix() ? " detail rows" : " rows of the realistic mix"),
                     "the same ingestion with no reader"};
  auto growth = [](const LoadFigures& f) {
    return f.warmKiB ? 100.0 * (static_cast<double>(f.endKiB) - f.warmKiB) / static_cast<double>(f.warmKiB) : 0;
  };
  const double period = std::chrono::duration<double>(kPace).count();
  char more[300];
  std::snprintf(more, sizeof more,
                "latest start %.0f ms behind its schedule (alone %.0f ms; goal at most one period of %.0f ms); "
                "batches waiting at most %zu (alone %zu); anonymous memory from half-time %+.1f %% (%llu -> %llu KiB; "
                "alone %+.1f %%)",
                loaded.latestStart * 1e3, alone.latestStart * 1e3, period * 1e3, loaded.mostWaiting,
                alone.mostWaiting, growth(loaded), static_cast<unsigned long long>(loaded.warmKiB),
                static_cast<unsigned long long>(loaded.endKiB), growth(alone));
  addRatioLine(row, alone.perBatch > 0 ? loaded.perBatch / alone.perBatch : 0, ms(loaded.perBatch), ms(alone.perBatch),
               more);
  char line[400];
  std::snprintf(line, sizeof line, "reader load @ %zu detail rows: %s (goal: at most 2x alone, no start a period late)",
                rows, more);
  addNote(line);
  if (loaded.latestStart > period) addFailure(line);
}

const bool kRegistered = [] {
  for (size_t rows : {queryRows(), largeQueryRows()}) {
    benchmark::RegisterBenchmark(("load/readers8/" + std::to_string(rows)).c_str(),
                                 [rows](benchmark::State& s) { readerLoad(s, rows); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
}  // namespace ymbench
