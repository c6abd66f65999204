// Storage writes through NetworkActionDB against the same rows written with
// hand-written prepared statements, and the cost of a fresh database's open
// sequence against one plain keyed open.
//
// Every write benchmark starts from a freshly made database (schema made by
// the add-in, outside the measurement) whose connection is already open, and
// writes a fixed number of batches, so that both sides see the same tables
// grow in the same way.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "baseline/baseline_writes.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/bench_folder.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "support/user_scene.h"

namespace ymbench {
namespace {

using ymnetflowaction::NetworkActionDB;

const bool kRatios = registerRatio({"insertNetflows, 1000-row batches", "addin/insertNetflows",
                                    "baseline/insertNetflows", 1.25}) &&
                     registerRatio({"upsertAppPorts, 1000 records", "addin/upsertAppPorts",
                                    "baseline/upsertAppPorts", 1.25}) &&
                     registerRatio({"upsertDomainZones, 1000 records", "addin/upsertDomainZones",
                                    "baseline/upsertDomainZones", 1.25}) &&
                     registerRatio({"open sequence + first read", "addin/openAndFirstRead",
                                    "baseline/openAndFirstRead", 0});

// A database file made by the add-in, closed again.
std::string freshDatabase(const std::string& name) {
  const std::string path = (freshFolder("ym-bench-storage-" + name) / "netflow.dat").string();
  NetworkActionDB db(ym::os::fromUtf8(path), kBenchKey);
  db.selectNetflowAppIds(0, 1);
  return path;
}

template <class Batch>
std::vector<Batch> batches(Batch (*make)(size_t, size_t)) {
  std::vector<Batch> all;
  for (size_t k = 0; k < batchCount(); ++k) all.push_back(make(k, batchRows()));
  return all;
}

template <class Batch, class Write>
void addinWrites(benchmark::State& state, const char* name, Batch (*make)(size_t, size_t), Write write) {
  const std::vector<Batch> input = batches(make);
  const std::string path = freshDatabase(name);
  NetworkActionDB db(ym::os::fromUtf8(path), kBenchKey);
  db.selectNetflowAppIds(0, 1);  // the open is measured on its own below
  size_t k = 0;
  for (auto _ : state) (db.*write)(input[k++ % input.size()]);
  state.SetItemsProcessed(static_cast<int64_t>(k * batchRows()));
}

template <class Batch, class Write>
void baselineWrites(benchmark::State& state, const char* name, Batch (*make)(size_t, size_t), Write write) {
  const std::vector<Batch> input = batches(make);
  const std::string path = freshDatabase(name);
  KeyedConnection db(path, kBenchKey);
  size_t k = 0;
  for (auto _ : state) write(db, input[k++ % input.size()]);
  state.SetItemsProcessed(static_cast<int64_t>(k * batchRows()));
}

void addinInsertNetflows(benchmark::State& state) {
  addinWrites(state, "addin-netflows", &netflowBatch, &NetworkActionDB::insertNetflows);
}
void baselineInsertNetflows(benchmark::State& state) {
  baselineWrites(state, "baseline-netflows", &netflowBatch, &baseline::insertNetflows);
}
void addinUpsertAppPorts(benchmark::State& state) {
  addinWrites(state, "addin-ports", &appPortBatch, &NetworkActionDB::upsertAppPorts);
}
void baselineUpsertAppPorts(benchmark::State& state) {
  baselineWrites(state, "baseline-ports", &appPortBatch, &baseline::upsertAppPorts);
}
void addinUpsertDomainZones(benchmark::State& state) {
  addinWrites(state, "addin-zones", &domainZoneBatch, &NetworkActionDB::upsertDomainZones);
}
void baselineUpsertDomainZones(benchmark::State& state) {
  baselineWrites(state, "baseline-zones", &domainZoneBatch, &baseline::upsertDomainZones);
}

// A database with one batch of detail rows, shared by both open benchmarks.
const std::string& populatedDatabase() {
  static const std::string path = [] {
    const std::string p = freshDatabase("open");
    NetworkActionDB db(ym::os::fromUtf8(p), kBenchKey);
    db.insertNetflows(netflowBatch(0, batchRows()));
    return p;
  }();
  return path;
}

// A fresh NetworkActionDB and its first operation: the lazy open with the
// key applied at each connection it opens, the version check, WAL and the
// schema check, then the read.
void addinOpenAndFirstRead(benchmark::State& state) {
  const ym::wstring path = ym::os::fromUtf8(populatedDatabase());
  for (auto _ : state) {
    NetworkActionDB db(path, kBenchKey);
    benchmark::DoNotOptimize(db.selectNetflowAppIds(0, 1));
  }
}

void baselineOpenAndFirstRead(benchmark::State& state) {
  const std::string& path = populatedDatabase();
  for (auto _ : state) benchmark::DoNotOptimize(baseline::openAndFirstRead(path, kBenchKey));
}

void writeBenchmark(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)
      ->Iterations(static_cast<benchmark::IterationCount>(batchCount()))
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void openBenchmark(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)->Repetitions(repetitions())->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The program's user: the base library and digest service stand-ins answer
// from here for the whole run.
const bool kRegistered = [] {
  writeBenchmark("addin/insertNetflows", addinInsertNetflows);
  writeBenchmark("baseline/insertNetflows", baselineInsertNetflows);
  writeBenchmark("addin/upsertAppPorts", addinUpsertAppPorts);
  writeBenchmark("baseline/upsertAppPorts", baselineUpsertAppPorts);
  writeBenchmark("addin/upsertDomainZones", addinUpsertDomainZones);
  writeBenchmark("baseline/upsertDomainZones", baselineUpsertDomainZones);
  openBenchmark("addin/openAndFirstRead", addinOpenAndFirstRead);
  openBenchmark("baseline/openAndFirstRead", baselineOpenAndFirstRead);
  return true;
}();

}  // namespace
}  // namespace ymbench
