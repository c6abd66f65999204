// One merge of a window of detail rows (mergeNetflows through the add-in's
// own facade) against a plain one-pass merge written by hand that does the
// same reads, inserts and deletes: one read of the window grouped in
// memory, the aggregate rows, the delete of the covered detail rows. In
// merges of their own, untimed, a probe thread takes and gives back the
// database's cross-process lock again and again, as a query would: its
// longest wait is the longest the merge held the lock at once. The same
// probe watches ingestion batches into the full table. The merge's peak heap,
// the add-in's and the engine's, is reported against the size of the rows
// it reads.
//
// Two mixes of rows: the classic window (YM_BENCH_MERGE_APPS applications,
// YM_BENCH_MERGE_DOMAINS names, few connection keys) and the realistic one
// (support/realistic_mix.h: 200 applications, about 5,000 addresses, a key
// per connection, a week of aggregates beside it).
//
// Each measured run starts from a copy of one prepared database, since a
// merge deletes the detail rows it has folded.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "baseline/baseline_merge.h"
#include "host/settings.h"
#include "tasks/connection_key_texts.h"
#include "tasks/merge_netflow.h"
#include "query/ym_app_netflow_action.h"
#include "storage/database_location.h"
#include "storage/network_action_db.h"
#include "ymcore/utils/safe_lock_ipc.h"
#include "support/bench_config.h"
#include "support/bench_folder.h"
#include "support/counting_allocator.h"
#include "support/realistic_mix.h"
#include "support/ratio_report.h"
#include "support/rows.h"
#include "support/user_scene.h"
#include "ymapps_control.h"
#include "ym/refptr.h"
#include "ymconfig_control.h"

namespace ymbench {
namespace {

namespace fs = std::filesystem;
using ymnetflowaction::NetflowActionModel;
using ymnetflowaction::YmAppNetflowAction;

const char kUserName[] = "merge";

std::string appId(size_t app) { return appIdOf(app); }
std::string domainOf(size_t domain) { return "host" + std::to_string(domain) + ".example.com"; }

// The heap a row read into a record takes: the record and its texts that
// do not fit inside their string objects.
size_t recordBytes(const NetflowActionModel& row) {
  size_t bytes = sizeof(NetflowActionModel);
  for (const std::string* text : {&row.appid, &row.local_ip, &row.remote_ip, &row.domain, &row.zone}) {
    if (text->size() > std::string().capacity()) bytes += text->size() + 1;
  }
  return bytes;
}

// Row `i` of the window starting at `start`: application i % apps, remote
// name i % domains (so each name belongs to one application when domains
// is a multiple of apps), 20 local ports and 40 link times per name. The
// applications interleave as they do in the add-in's batches.
NetflowActionModel windowRow(size_t i, uint64_t start) {
  const size_t app = i % mergeApps();
  const size_t domain = i % mergeDomains();
  const size_t round = i / mergeDomains();
  NetflowActionModel row;
  row.timestamp = start + i * 10;
  row.link_time = start - 1000 * (round % 40);
  row.end_time = row.timestamp;
  row.duration = 1000 + i % 4000;
  row.send_flow = 100 + i % 7919;
  row.recv_flow = 200 + i % 104729;
  row.pid = 1000 + app;
  row.family = 2;
  row.prot = 6;
  row.appid = appId(app);
  row.local_ip = "192.168.1.20";
  row.local_port = static_cast<uint16_t>(40000 + round % 20);
  row.remote_ip = remoteIpOf(domain);
  row.remote_port = 443;
  row.domain = domainOf(domain);
  row.zone = "美国";
  return row;
}

// Which rows a merge benchmark runs on.
struct WindowMix {
  std::string name;  // "" for the classic window
  size_t rows;
  size_t apps;
  NetflowActionModel (*row)(size_t i, uint64_t start);
  size_t weekDomainRowsPerHour;  // 0: no aggregates beside the detail
  // The window's end for rows from `start`.
  uint64_t (*end)(size_t rows, uint64_t start);
  std::string appId(size_t a) const { return appIdOf(a); }
  std::string size() const { return std::to_string(rows) + " rows" + (name.empty() ? "" : " of the " + name); }
};

uint64_t classicEnd(size_t rows, uint64_t start) { return start + rows * 10 + 1000; }

const WindowMix& classicMix() {
  static const WindowMix mix{"", mergeRows(), mergeApps(), &windowRow, 0, &classicEnd};
  return mix;
}

const WindowMix& realisticMix() {
  static const WindowMix mix{"realistic mix", mixRows(), kMixApps, &mixRow, mixWeekDomainRows(), &mixEnd};
  return mix;
}

// The prepared database and what a merge of its window must give.
struct MergeData {
  std::string templatePath;
  baseline::MergeWindow window;
  uint64_t retentionCutoff = 0;
  size_t rowBytes = 0;        // every row of the window as records
  size_t largestAppBytes = 0; // the rows of the application with the most
  std::vector<std::string> expected;  // the aggregates the baseline computes
};

std::set<std::string> knownApps(const WindowMix& mix) {
  std::set<std::string> apps;
  for (size_t a = 0; a < mix.apps; ++a) apps.insert(mix.appId(a));
  return apps;
}

void copyDatabase(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to + suffix);
  fs::copy_file(from, to);
}

// Writes the copy at `path` through to the disk before it is measured: a
// one-page change checkpointed at once, whose sync takes the whole file
// along. Otherwise the first checkpoint of the measured work would pay for
// writing out the copy.
void settleCopy(const std::string& path, const std::string& key) {
  KeyedConnection db(path, key);
  db.exec("PRAGMA user_version = 2");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

MergeData prepareData(const std::string& key, const WindowMix& mix) {
  MergeData d;
  const size_t n = mix.rows;
  const uint64_t cutoff = static_cast<uint64_t>(ymnetflowaction::retentionCutoffMs());
  d.retentionCutoff = cutoff;
  // Well inside the days kept, with room for a week of aggregates before it.
  d.window.start = cutoff + (mix.weekDomainRowsPerHour ? 169ull * 3600000 : 3ull * 86400000);
  d.window.end = mix.end(n, d.window.start);

  const fs::path folder = freshFolder("ym-bench-merge-template" + std::string(mix.name.empty() ? "" : "-mix"));
  d.templatePath = (folder / "netflow.dat").string();
  std::map<std::string, size_t> appBytes;
  {
    ymnetflowaction::NetworkActionDB db(ym::os::fromUtf8(d.templatePath), key);
    if (mix.weekDomainRowsPerHour) {
      // The week before the window, as hourly merges left it.
      const MixAggregates week = mixWeekOfAggregates(d.window.start, mix.weekDomainRowsPerHour);
      db.insertAppActions(week.apps);
      db.insertDomainActions(week.domains);
    }
    std::vector<NetflowActionModel> rows;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back(mix.row(i, d.window.start));
      d.rowBytes += recordBytes(rows.back());
      appBytes[rows.back().appid] += recordBytes(rows.back());
      if (rows.size() == 10000 || i + 1 == n) {
        db.insertNetflows(rows);
        rows.clear();
      }
    }
  }  // closed: the file stands complete without its log
  for (const auto& [app, bytes] : appBytes) d.largestAppBytes = std::max(d.largestAppBytes, bytes);

  // What a correct merge of this window writes.
  const std::string check = (folder / "expected.dat").string();
  copyDatabase(d.templatePath, check);
  KeyedConnection conn(check, key);
  baseline::mergeBySql(conn, knownApps(mix), d.window, d.retentionCutoff, false);
  d.expected = baseline::aggregateRows(conn);
  return d;
}

const MergeData& mergeData(const std::string& key, const WindowMix& mix) {
  static std::map<std::string, MergeData> prepared;
  auto it = prepared.find(mix.name);
  if (it == prepared.end()) it = prepared.emplace(mix.name, prepareData(key, mix)).first;
  return it->second;
}

void listApps(const WindowMix& mix) {
  ymapps_ctl_clearApps();
  for (size_t a = 0; a < mix.apps; ++a) {
    const std::string id = mix.appId(a);
    ymapps_ctl_addApp(id.c_str(), id.c_str(), nullptr, nullptr, 0);
  }
}

std::string megabytes(size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// `peak` is the add-in's own heap at its highest, `enginePeak` the engine's
// (its page cache and statements, which it counts itself). The two highs
// need not fall together, so their sum is an upper bound of the merge's.
void reportPeak(size_t peak, size_t enginePeak, const MergeData& data, const WindowMix& mix) {
  static std::set<std::string> reported;  // one line per mix, from the first run
  if (!reported.insert(mix.name).second) return;
  const size_t both = peak + enginePeak;
  const double ofRows = static_cast<double>(both) / static_cast<double>(data.rowBytes);
  char line[320];
  std::snprintf(line, sizeof line,
                "merge peak heap%s%s: %s (%s the add-in's, %s the engine's) = %.2fx the window's rows as records (%s; "
                "target <= 2.00x: %s); %.2fx the largest application's rows (%s)",
                mix.name.empty() ? "" : ", ", mix.name.c_str(), megabytes(both).c_str(), megabytes(peak).c_str(), megabytes(enginePeak).c_str(), ofRows,
                megabytes(data.rowBytes).c_str(), ofRows <= 2.0 ? "met" : "MISSED",
                static_cast<double>(both) / static_cast<double>(data.largestAppBytes),
                megabytes(data.largestAppBytes).c_str());
  addNote(line);
}

// A query's view of the database lock while other work runs: a thread that
// takes the database's lock, gives it back at once and tries again a tenth
// of a millisecond later. Its longest wait is the longest
// single hold by anyone else (to within that pause).
class LockProbe {
 public:
  explicit LockProbe(const std::string& databasePath)
      : lock_(ymnetflowaction::makeDatabaseLockName(ym::os::fromUtf8(databasePath)),
              ym::os::fromUtf8(databasePath)),
        thread_([this] { run(); }) {}
  ~LockProbe() { stop(); }

  // Ends the probe; the longest wait in seconds.
  double stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
    }
    return longest_;
  }

 private:
  void run() {
    while (!done_) {
      const auto asked = std::chrono::steady_clock::now();
      lock_.lockMutex();
      const auto got = std::chrono::steady_clock::now();
      lock_.unlockMutex();
      longest_ = std::max(longest_, std::chrono::duration<double>(got - asked).count());
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  Ym::IPCriticalSection lock_;
  std::atomic<bool> done_{false};
  double longest_ = 0;
  std::thread thread_;
};

constexpr double kLockHoldGoal = 0.100;  // seconds

// The longest hold against its goal, as a ratio line of the summary.
void recordLockHold(const std::string& work, const std::string& size, double longest) {
  SideTime held, goal;
  held.real = held.cpu = longest;
  goal.real = goal.cpu = kLockHoldGoal;
  recordRatio({"longest database lock hold during " + work, size, "the 100 ms goal"}, 1.0, held, goal, 1);
}

// The add-in's facade, open, on a fresh copy of the prepared database
// written through to the disk (no measured checkpoint pays for the copy).
std::unique_ptr<YmAppNetflowAction> openOnCopy(UserScene& scene, const MergeData& data, const WindowMix& mix) {
  listApps(mix);
  copyDatabase(data.templatePath, scene.databasePath());
  settleCopy(scene.databasePath(), scene.databaseKey());
  auto facade = std::make_unique<YmAppNetflowAction>(scene.userId());
  facade->addinDatabase().selectNetflowAppIds(0, 1);  // the add-in's facade is open long before a merge
  return facade;
}

// The same, with the watermark at the window's start: as an hourly merge
// finds the database.
std::unique_ptr<YmAppNetflowAction> prepareMerge(UserScene& scene, const MergeData& data, const WindowMix& mix) {
  const std::string watermarkKey = ymnetflowaction::settings::watermarkKey(scene.userId());
  ymconfig_ctl_setInt64(watermarkKey.c_str(), static_cast<int64_t>(data.window.start));
  return openOnCopy(scene, data, mix);
}

// One repetition: two copies of the prepared database, one merged by the
// add-in, one by the one-pass baseline. Nothing else runs beside either
// side: the lock probe has a benchmark of its own (mergeLockHold), since
// its processor time and its turns at the lock are not the merge's work.
void mergePair(benchmark::State& state, const WindowMix& mix) {
  static uint64_t repetition = 0;  // decides which side goes first
  UserScene scene(kUserName);
  const MergeData& data = mergeData(scene.databaseKey(), mix);
  auto facade = prepareMerge(scene, data, mix);
  const std::string watermarkKey = ymnetflowaction::settings::watermarkKey(scene.userId());

  const fs::path folder = freshFolder("ym-bench-merge-baseline");
  const std::string onePassPath = (folder / "one-pass.dat").string();
  copyDatabase(data.templatePath, onePassPath);
  settleCopy(onePassPath, scene.databaseKey());
  const std::set<std::string> apps = knownApps(mix);
  KeyedConnection onePassDb(onePassPath, scene.databaseKey());
  onePassDb.exec("SELECT count(*) FROM sqlite_master");  // keyed and open, as the add-in's facade is

  SideTime addinTime, onePassTime;
  size_t peak = 0, enginePeak = 0;
  for (auto _ : state) {
    auto merge = [&] {
      heap::resetPeak();
      const size_t liveBefore = heap::liveBytes();
      const sqlite3_int64 engineBefore = sqlite3_memory_used();
      sqlite3_memory_highwater(1);  // the engine's high mark starts from what it holds now
      ymnetflowaction::mergeNetflows(scene.userId(), facade.get(), static_cast<int64_t>(data.window.end), nullptr);
      peak = std::max(peak, heap::peakBytes() - liveBefore);
      enginePeak = std::max(enginePeak, static_cast<size_t>(std::max<sqlite3_int64>(
                                            0, sqlite3_memory_highwater(0) - engineBefore)));
    };
    timePair(repetition++, addinTime, merge, onePassTime,
             [&] { baseline::mergeOnePass(onePassDb, apps, data.window, data.retentionCutoff); });
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak + enginePeak) / (1024.0 * 1024.0);
  recordRatio({"mergeNetflows", mix.size(), "a one-pass merge with the same reads, inserts and deletes"},
              mix.name.empty() ? 1.05 : 1.1, addinTime, onePassTime, 1);

  int64_t watermark = 0;
  ymconfig_ctl_getInt64(watermarkKey.c_str(), &watermark);
  if (watermark != static_cast<int64_t>(data.window.end)) addFailure("merge did not move the watermark to the end");
  facade.reset();
  KeyedConnection check(scene.databasePath(), scene.databaseKey());
  if (baseline::aggregateRows(check) != data.expected) addFailure("merge aggregates differ from the GROUP BY baseline's");
  if (baseline::aggregateRows(onePassDb) != data.expected) {
    addFailure("one-pass baseline aggregates differ from the GROUP BY baseline's");
  }
  Statement left(check.get(), "SELECT count(*) FROM netflow_action_note");
  if (!left.step() || left.columnInt(0) != 0) addFailure("merge left detail rows of its window");
  reportPeak(peak, enginePeak, data, mix);
}

// The longest single hold of the database lock while the add-in merges, as
// a query beside it sees it.
void mergeLockHold(benchmark::State& state, const WindowMix& mix) {
  UserScene scene(kUserName);
  const MergeData& data = mergeData(scene.databaseKey(), mix);
  auto facade = prepareMerge(scene, data, mix);
  double longestHold = 0;
  for (auto _ : state) {
    LockProbe probe(scene.databasePath());
    ymnetflowaction::mergeNetflows(scene.userId(), facade.get(), static_cast<int64_t>(data.window.end), nullptr);
    longestHold = std::max(longestHold, probe.stop());
  }
  state.counters["longest_lock_hold_ms"] = longestHold * 1e3;
  recordLockHold("mergeNetflows", mix.size(), longestHold);
}

// Ingestion batches into a detail table as full as the merge's window: the
// batch's detail rows, ports and zones, each write under the lock, while
// the probe watches the lock.
void ingestionLockHold(benchmark::State& state) {
  UserScene scene(kUserName);
  const MergeData& data = mergeData(scene.databaseKey(), classicMix());
  auto facade = openOnCopy(scene, data, classicMix());
  auto& db = facade->addinDatabase();
  const size_t perBatch = batchRows();
  size_t next = mergeRows();
  double longestHold = 0;
  for (auto _ : state) {
    std::vector<NetflowActionModel> rows;
    std::vector<ymnetflowaction::AppPortModel> ports;
    std::vector<ymnetflowaction::DomainZoneModel> zones;
    for (size_t i = 0; i < perBatch; ++i, ++next) {
      rows.push_back(windowRow(next, data.window.start));
      const NetflowActionModel& r = rows.back();
      ports.push_back({0, r.timestamp, r.remote_port, r.appid, r.domain});
      zones.push_back({0, r.timestamp, r.appid, r.domain, r.zone});
    }
    LockProbe probe(scene.databasePath());
    for (size_t b = 0; b < batchCount(); ++b) {
      db.insertNetflows(rows);
      db.upsertAppPorts(ports);
      db.upsertDomainZones(zones);
      for (auto& r : rows) r.timestamp += perBatch * 10;
    }
    longestHold = std::max(longestHold, probe.stop());
  }
  state.counters["longest_lock_hold_ms"] = longestHold * 1e3;
  recordLockHold("ingestion batches of " + std::to_string(perBatch) + " rows",
                 std::to_string(mergeRows()) + " rows", longestHold);
}

// Where the merge's time goes: the calls mergeNetflows makes, in its order,
// each timed on its own over one copy of the prepared database; beside them
// the one-pass baseline's steps over another copy. The window is read with
// the same grouping by application and domain as the merge's.
void mergeSteps(benchmark::State& state, const WindowMix& mix) {
  UserScene scene(kUserName);
  const MergeData& data = mergeData(scene.databaseKey(), mix);
  auto facade = openOnCopy(scene, data, mix);
  auto& db = facade->addinDatabase();
  const uint64_t from = data.window.start;
  const uint64_t to = data.window.end;

  SideTime retention, listing, reading, commit, deletion;
  for (auto _ : state) {
    timeInto(retention, [&] { facade->clearAllBefore(data.retentionCutoff); });
    timeInto(listing, [&] {
      auto apps = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(facade->getNetflowApps(from, to));
      benchmark::DoNotOptimize(apps.get());
    });
    // The merge's one pass: the window's columns and both keys of every
    // row (the merge's own distinct-key tables are its code, not a call).
    std::set<std::string> apps;
    uint64_t keyBytes = 0;
    timeInto(reading, [&] {
      ymnetflowaction::ConnectionKeyTexts keys;
      std::string_view lastApp;
      db.visitWindowFlows(from, to, [&](const ymnetflowaction::NetflowFlowView& row) {
        keys.setRow(row);
        keyBytes += keys.connectionKey().size() + keys.domainConnectionKey().size();
        if (row.appid != lastApp) lastApp = *apps.emplace(row.appid).first;
      });
    });
    benchmark::DoNotOptimize(keyBytes);
    std::vector<ymnetflowaction::AppActionModel> appRows;
    std::vector<ymnetflowaction::DomainActionModel> domainRows;
    for (const std::string& appid : apps) {
      ymnetflowaction::AppActionModel row;
      row.appid = appid;
      row.timestamp = to - 1;
      appRows.push_back(row);
    }
    timeInto(commit, [&] { db.commitMergedWindow(appRows, domainRows, to - 1); });
    timeInto(deletion, [&] { db.deleteNetflowsBeforeInSteps(to - 1); });
  }

  const fs::path folder = freshFolder("ym-bench-merge-steps-baseline");
  const std::string basePath = (folder / "one-pass.dat").string();
  copyDatabase(data.templatePath, basePath);
  settleCopy(basePath, scene.databaseKey());
  KeyedConnection baseDb(basePath, scene.databaseKey());
  baseDb.exec("SELECT count(*) FROM sqlite_master");
  baseline::OnePassSteps base;
  baseline::mergeOnePass(baseDb, knownApps(mix), data.window, data.retentionCutoff, &base);

  char line[640];
  std::snprintf(line, sizeof line,
                "merge steps over %s: retention cut %.0f ms, listing the applications %.0f ms, reading "
                "the window and building its keys %.0f ms, committing the aggregates %.0f ms, deleting the merged detail "
                "rows %.0f ms; one-pass baseline: retention cut %.0f ms, reading and grouping %.0f ms, inserting "
                "the aggregates %.0f ms, deleting the detail rows %.0f ms",
                mix.size().c_str(), retention.real * 1e3, listing.real * 1e3, reading.real * 1e3, commit.real * 1e3,
                deletion.real * 1e3, base.retention * 1e3, base.reading * 1e3, base.inserting * 1e3,
                base.deleting * 1e3);
  addNote(line);
}

// The application list of the whole window through the facade against the
// one statement that answers it over the range's rows (DISTINCT, ordered by
// time), prepared once on a connection of its own.
std::vector<std::string> appsByRangeStatement(sqlite3* db, uint64_t from, uint64_t to) {
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "SELECT DISTINCT appid FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ? ORDER BY timestamp";
  if (int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr); rc != SQLITE_OK) raise(db, rc, "prepare");
  sqlite3_bind_int64(st, 1, static_cast<int64_t>(from));
  sqlite3_bind_int64(st, 2, static_cast<int64_t>(to));
  std::vector<std::string> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return ids;
}

void appListPair(benchmark::State& state) {
  static uint64_t repetition = 0;
  UserScene scene(kUserName);
  const MergeData& data = mergeData(scene.databaseKey(), classicMix());
  auto facade = openOnCopy(scene, data, classicMix());
  const fs::path folder = freshFolder("ym-bench-apps-baseline");
  const std::string basePath = (folder / "apps.dat").string();
  copyDatabase(data.templatePath, basePath);
  KeyedConnection baseDb(basePath, scene.databaseKey());
  const uint64_t from = data.window.start;
  const uint64_t to = data.window.end;

  SideTime addinTime, baseTime;
  std::vector<std::string> ours, theirs;
  for (auto _ : state) {
    timePair(repetition++, addinTime, [&] {
      ours.clear();
      auto apps = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(facade->getNetflowApps(from, to));
      for (int32_t i = 0; apps && i < apps->size(); ++i) {
        auto info = Ym::RefPtr<ymapps::LocalAppInfo>::adopt(apps->at(static_cast<uint32_t>(i))->appInfo());
        if (info && info->id()) ours.push_back(info->id());
      }
    }, baseTime, [&] { theirs = appsByRangeStatement(baseDb.get(), from, to); });
  }
  recordRatio({"getNetflowApps", std::to_string(mergeRows()) + " rows", "the DISTINCT range statement"}, 0, addinTime,
              baseTime, 1);
  if (ours != theirs) addFailure("getNetflowApps differs from the DISTINCT range statement's list");
  static bool reported = false;
  if (!reported) {
    reported = true;
    char line[256];
    std::snprintf(line, sizeof line, "getNetflowApps over %zu rows: %.2f ms (goal < 20 ms), range statement %.2f ms",
                  mergeRows(), addinTime.real * 1e3, baseTime.real * 1e3);
    addNote(line);
  }
}

void registerOnce(const std::string& name, std::function<void(benchmark::State&)> run, int repetitions) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(run))
      ->Iterations(1)
      ->Repetitions(repetitions)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  for (const WindowMix* mix : {&classicMix(), &realisticMix()}) {
    const std::string suffix = mix->name.empty() ? "" : "/realistic";
    registerOnce("pair/mergeNetflows" + suffix, [mix](benchmark::State& s) { mergePair(s, *mix); }, repetitions());
    registerOnce("lock/mergeNetflows" + suffix, [mix](benchmark::State& s) { mergeLockHold(s, *mix); },
                 mix->name.empty() ? repetitions() : 1);
  }
  registerOnce("lock/ingestionBatches", ingestionLockHold, 1);
  registerOnce("pair/getNetflowApps", appListPair, repetitions());
  registerOnce("split/mergeSteps", [](benchmark::State& s) { mergeSteps(s, classicMix()); }, 1);
  registerOnce("split/mergeSteps/realistic", [](benchmark::State& s) { mergeSteps(s, realisticMix()); }, 1);
  return true;
}();

}  // namespace
}  // namespace ymbench
