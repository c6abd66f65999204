// Storage writes through NetworkActionDB against the same rows written with
// hand-written prepared statements, and the cost of a fresh database's open
// sequence against one plain keyed open.
//
// Each write benchmark makes two fresh databases (schema by the add-in,
// outside the measurement), one per side, with their connections open, and
// writes the same batches into both, so that both sides see the same tables
// grow in the same way.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "addin/facade_factory.h"
#include "baseline/baseline_writes.h"
#include "query/ym_app_netflow_action.h"
#include "sqlite/cipher_key.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/bench_folder.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "support/user_scene.h"

namespace ymbench {
namespace {

using ymnetflowaction::NetworkActionDB;

// A database file made by the add-in, closed again.
std::string freshDatabase(const std::string& name) {
  const std::string path = (freshFolder("ym-bench-storage-" + name) / "netflow.dat").string();
  NetworkActionDB db(ym::os::fromUtf8(path), kBenchKey);
  db.selectNetflowAppIds(0, 1);
  return path;
}

template <class Batch, class AddinWrite, class BaselineWrite>
void writes(benchmark::State& state, const std::string& path, Batch (*make)(size_t, size_t), AddinWrite addinWrite,
            BaselineWrite baselineWrite) {
  std::vector<Batch> input;
  for (size_t k = 0; k < batchCount(); ++k) input.push_back(make(k, batchRows()));
  NetworkActionDB addin(ym::os::fromUtf8(freshDatabase("addin")), kBenchKey);
  addin.selectNetflowAppIds(0, 1);  // the open is measured on its own below
  KeyedConnection baseline(freshDatabase("baseline"), kBenchKey);

  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  for (auto _ : state) {
    const Batch& batch = input[k % input.size()];
    timePair(k++, addinTime, [&] { (addin.*addinWrite)(batch); }, baselineTime, [&] { baselineWrite(baseline, batch); });
  }
  recordRatio({path, std::to_string(batchRows()) + "-row batches", "one prepared statement per kind by hand"}, 1.25,
              addinTime, baselineTime, k);
}

void insertNetflows(benchmark::State& state) {
  writes(state, "insertNetflows", &netflowBatch,
         &NetworkActionDB::insertNetflows, &baseline::insertNetflows);
}

void upsertAppPorts(benchmark::State& state) {
  writes(state, "upsertAppPorts", &appPortBatch,
         &NetworkActionDB::upsertAppPorts, &baseline::upsertAppPorts);
}

void upsertDomainZones(benchmark::State& state) {
  writes(state, "upsertDomainZones", &domainZoneBatch,
         &NetworkActionDB::upsertDomainZones, &baseline::upsertDomainZones);
}

// A fresh NetworkActionDB and its first operation (the lazy open with the
// key applied at each connection it opens, the version check, WAL and the
// schema check, then the read) against one plain keyed open and the same
// first read, on a database holding one batch of detail rows.
void openAndFirstRead(benchmark::State& state) {
  const std::string path = freshDatabase("open");
  {
    NetworkActionDB db(ym::os::fromUtf8(path), kBenchKey);
    db.insertNetflows(netflowBatch(0, batchRows()));
  }
  const ym::wstring widePath = ym::os::fromUtf8(path);
  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime,
        [&] {
          NetworkActionDB db(widePath, kBenchKey);
          benchmark::DoNotOptimize(db.selectNetflowAppIds(0, 1));
        },
        baselineTime, [&] { benchmark::DoNotOptimize(baseline::openAndFirstRead(path, kBenchKey)); });
  }
  recordRatio({"open sequence + first read", std::to_string(batchRows()) + " detail rows", "one keyed open + first read"}, 0,
              addinTime, baselineTime, k);
}

// The host's session: openQuerySession (a new facade, which places the
// user's database, makes its key and lock) and its first query (the open
// sequence, then one application's detail rows as result objects), the
// facade released again (the file closes), against one plain keyed open of
// the same file, the same rows read and the file closed. Once the file has
// been opened in the process its key is not derived again; `firstInProcess`
// forgets the kept keys before each session, so the add-in derives once
// (outside the lock) as at the first session of a process.
void sessionAndFirstQuery(benchmark::State& state, bool firstInProcess) {
  const size_t rows = batchRows();
  UserScene scene(firstInProcess ? "session-first" : "session");
  {
    ymnetflowaction::YmAppNetflowAction* facade = ymnetflowaction::newAppNetflowAction();
    if (!facade) throw std::runtime_error("no facade for the bench user");
    for (size_t k = 0; k < 4; ++k) facade->addinDatabase().insertNetflows(netflowBatch(k, rows));
    facade->release();
  }
  const std::string path = scene.databasePath();
  const std::string key = scene.databaseKey();
  const std::string appId = appIdOf(7);
  const uint64_t start = kRowTime;
  const uint64_t end = kRowTime + 4 * 1000;

  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  size_t addinRows = 0, baselineRows = 0;
  for (auto _ : state) {
    if (firstInProcess) sqlite_helper::key_cache::instance().clear();
    timePair(
        k++, addinTime,
        [&] {
          ymnetflowaction::YmAppNetflowAction* facade = ymnetflowaction::newAppNetflowAction();
          ymnetflowaction::AppNetflowArray* result = facade->getNetflows(appId, start, end);
          addinRows = result ? static_cast<size_t>(result->size()) : 0;
          if (result) result->release();
          facade->release();
        },
        baselineTime, [&] { baselineRows = baseline::openAndReadNetflows(path, key, appId, start, end).size(); });
  }
  if (addinRows != baselineRows || addinRows == 0) {
    addFailure("openQuerySession + first query read " + std::to_string(addinRows) + " rows, the baseline " +
               std::to_string(baselineRows));
  }
  const std::string size = std::to_string(4 * rows) + " detail rows";
  if (firstInProcess) {
    recordRatio({"openQuerySession + first query, first session of the process", size,
                 "one keyed open + the same query"},
                0, addinTime, baselineTime, k);
  } else {
    recordRatio({"openQuerySession + first query", size, "one keyed open + the same query"}, 1.2, addinTime,
                baselineTime, k);
  }
}

void sessionAndFirstQuery(benchmark::State& state) { sessionAndFirstQuery(state, false); }
void firstSessionAndFirstQuery(benchmark::State& state) { sessionAndFirstQuery(state, true); }

void registerPair(const char* name, void (*fn)(benchmark::State&), size_t iterations) {
  benchmark::RegisterBenchmark(name, fn)
      ->Iterations(static_cast<benchmark::IterationCount>(iterations))
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  registerPair("pair/insertNetflows", insertNetflows, batchCount());
  registerPair("pair/upsertAppPorts", upsertAppPorts, batchCount());
  registerPair("pair/upsertDomainZones", upsertDomainZones, batchCount());
  registerPair("pair/openAndFirstRead", openAndFirstRead, 20);
  registerPair("pair/openQuerySession", sessionAndFirstQuery, 20);
  registerPair("pair/openQuerySessionFirstInProcess", firstSessionAndFirstQuery, 20);
  return true;
}();

}  // namespace
}  // namespace ymbench
