// The host's reports over the realistic mix (support/realistic_mix.h): its
// detail rows not merged yet, and a week of aggregates and file records
// before them. Each add-in path against the plainest statements by hand on
// a connection of their own, prepared per call as the add-in prepares its
// own:
// - every domain of the heaviest application, one getDomainSummary each
//   (as the product's interface asks them), against one statement grouped
//   by domain over that application's rows of the range;
// - the trend of that application from the detail rows (a span under an
//   hour) and from the week's aggregates, against one statement grouped by
//   bucket;
// - small calls: getAppSummary over the week, against its two sums by hand
//   and the newest file records; sumAppFlow over the week's aggregates,
//   against one SUM statement.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseline/keyed_connection.h"
#include "query/app_flow_trend.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"
#include "support/realistic_mix.h"
#include "support/rows.h"
#include "support/user_scene.h"
#include "ym/refptr.h"

namespace ymbench {
namespace {

using ymnetflowaction::AppActionSummary;
using ymnetflowaction::DomainActionSummary;
using ymnetflowaction::YmAppNetflowAction;

// Boundary between the two kinds of data: the detail rows start here, while the aggregates and
// file records fill the week before it. Ranges are half-open throughout, so a range ending at
// kDetailStart holds no detail row, and one starting there holds no file record.
constexpr uint64_t kDetailStart = kRowTime;
constexpr uint64_t kWeekMs = 168ull * 3600000;

// Owns the database that all the pairs read. The constructor writes everything through the
// add-in's own database object, and afterwards the pairs query the same rows from two sides, the
// facade and conn.
struct MixScene {
  // The parameter hides the member of the same name here, so mixEnd gets the caller's value and
  // does not depend on the order in which the members are initialised.
  explicit MixScene(size_t rows) : scene("query-mix"), rows(rows), end(mixEnd(rows, kDetailStart)) {
    facade = std::make_unique<YmAppNetflowAction>(scene.userId());
    ymnetflowaction::NetworkActionDB& db = facade->addinDatabase();
    const MixAggregates week = mixWeekOfAggregates(kDetailStart, mixWeekDomainRows());
    db.insertAppActions(week.apps);
    db.insertDomainActions(week.domains);
    {
      // An hourly size record of every application over the week.
      auto& storage = db.get_storage();
      // One transaction spans 168 inserts per application, so they are committed together and not
      // one by one.
      auto transaction = storage.transaction_guard();
      for (uint64_t h = 0; h < 168; ++h) {
        for (size_t a = 0; a < kMixApps; ++a) {
          ymnetflowaction::AppFileModel record;
          record.app_id = mixAppId(a);
          // Adding the application's index sets the applications' records a millisecond apart
          // within an hour. The last hour, h = 167, lands at kDetailStart - 3600000 + a, still
          // before the detail rows.
          record.timestamp = kDetailStart - kWeekMs + h * 3600000 + a;
          record.file_count = 100 + a + h;
          // The sizes grow with every hour, so an increment between two records depends on which
          // two were picked; with constant sizes a wrongly chosen record would go unnoticed.
          record.app_size = 1000000 + a * 1000 + h * 10;
          record.data_size = 5000000 + a * 3000 + h * 100;
          storage.insert(record);
        }
      }
      transaction.commit();
    }
    std::vector<ymnetflowaction::AppPortModel> ports;
    for (size_t a = 0; a < kMixApps; ++a) {
      for (size_t j = 0; j < mixDomainsOf(a); ++j) {
        for (uint16_t port : {uint16_t{443}, uint16_t{80}}) ports.push_back({0, kDetailStart + 1, port, mixAppId(a), mixDomainOf(a, j)});
      }
    }
    db.upsertAppPorts(ports);
    std::vector<ymnetflowaction::NetflowActionModel> batch;
    for (size_t i = 0; i < rows; ++i) {
      batch.push_back(mixRow(i, kDetailStart));
      // Writes a full batch, or whatever is left at the last row: 25000 rows go in as 10000, 10000
      // and 5000. Without the second condition the tail would never be inserted.
      if (batch.size() == 10000 || i + 1 == rows) {
        db.insertNetflows(batch);
        batch.clear();
      }
    }
    // Opened last, once all the data is written, with the path and key of the scene's database.
    conn = std::make_unique<KeyedConnection>(scene.databasePath(), scene.databaseKey());
  }
  // Declared before facade and conn because members are destroyed in reverse order: both go before
  // the scene whose database they use.
  UserScene scene;
  size_t rows;
  uint64_t end;  // of the detail rows' range
  std::unique_ptr<YmAppNetflowAction> facade;
  std::unique_ptr<KeyedConnection> conn;
};

// The scene is built on the first call and then shared by every pair in the process, so the
// filling is paid once and outside timePair. The pairs only query it; one that wrote to it would
// change the figures of those that run later.
MixScene& mixScene() {
  static MixScene scene(mixRows());
  return scene;
}

std::string sizeText() { return std::to_string(mixRows()) + " rows of the realistic mix"; }

struct DomainFigures {
  uint64_t count = 0;
  uint64_t duration = 0;
  // Needed by the map comparison in everyDomainPair, which compares keys and figures together.
  bool operator==(const DomainFigures& o) const { return count == o.count && duration == o.duration; }
};

// Every domain of one application in one pass: the connections (the texts
// of connectionKey, by SQL's own concatenation) and the summed duration.
std::map<std::string, DomainFigures> groupedDomains(KeyedConnection& db, const std::string& app, uint64_t start,
                                                    uint64_t end) {
  Statement st(db.get(),
               "SELECT domain, COUNT(DISTINCT link_time || pid || prot || local_port || remote_port || local_ip || "
               "remote_ip), SUM(duration) FROM netflow_action_note WHERE appid = ? AND timestamp >= ? AND "
               "timestamp < ? GROUP BY domain");
  st.bind(1, app);
  st.bind(2, start);
  st.bind(3, end);
  std::map<std::string, DomainFigures> out;
  while (st.step()) {
    // A domain with no row in the range forms no group and so has no entry in the map.
    out[st.columnText(0)] = {static_cast<uint64_t>(st.columnInt(1)), static_cast<uint64_t>(st.columnInt(2))};
  }
  return out;
}

void everyDomainPair(benchmark::State& state) {
  // Static, so the number handed to timePair goes on from one repetition of the benchmark to the
  // next and does not restart at 0 with each call.
  static uint64_t repetition = 0;
  MixScene& q = mixScene();
  const std::string app = mixAppId(kMixHeaviestApp);
  // Gives both the list of domains to ask the add-in for and the figures to check against; it is
  // computed before any timing.
  const std::map<std::string, DomainFigures> expected = groupedDomains(*q.conn, app, kDetailStart, q.end);
  SideTime addinTime, baselineTime;
  std::map<std::string, DomainFigures> ours, theirs;
  for (auto _ : state) {
    // A session of its own, open before it is timed: nothing it keeps from
    // an earlier run answers for this one.
    YmAppNetflowAction session(q.scene.userId());
    AppActionSummary opened{};
    // Called for its effect of opening the session; the range [0, 1) covers a single millisecond
    // and the result is dropped.
    session.getAppSummary(app, 0, 1, opened);
    timePair(
        repetition++, addinTime,
        [&] {
          // The keys come from expected, so ours always ends with the same domains, and a mismatch
          // below can only come from the figures.
          for (const auto& [domain, figures] : expected) {
            DomainActionSummary summary{};
            session.getDomainSummary(app, domain, kDetailStart, q.end, summary);
            ours[domain] = {summary.count, summary.duration};
          }
        },
        baselineTime, [&] { theirs = groupedDomains(*q.conn, app, kDetailStart, q.end); });
  }
  if (ours != expected || theirs != expected) addFailure("the domain summaries differ from the grouped statement's");
  // The final 1 is the number of timed pairs, which the other benchmarks count in k. It holds
  // because this benchmark is registered with one iteration; change both together.
  recordRatio({"getDomainSummary of every domain of the heaviest application (" + std::to_string(expected.size()) +
                   " domains)",
               sizeText(), "one statement grouped by domain"},
              2.0, addinTime, baselineTime, 1);
}

// The five cumulative points as one statement grouped by bucket gives them
// (the buckets of trendBuckets: contiguous, the last one up to the end).
std::array<uint64_t, 5> groupedTrend(KeyedConnection& db, const char* table, const std::string& app, uint64_t start,
                                     uint64_t end) {
  // The two-argument MIN is SQLite's scalar function and keeps the remainder of the division in
  // the last bucket: with a span of 1003 the width is 200, and offset 1002 gives 5, clamped to 4.
  // The numbered parameters let start be bound once and used three times. A table name cannot be
  // bound, so it is joined into the text; the callers pass literals.
  const std::string sql = std::string("SELECT MIN((timestamp - ?1) / ?2, 4), SUM(send_flow), SUM(recv_flow) FROM ") +
                          table + " WHERE appid = ?3 AND timestamp >= ?1 AND timestamp < ?4 GROUP BY 1";
  Statement st(db.get(), sql.c_str());
  st.bind(1, start);
  // Integer division, so the span must be at least 5 for the width not to be 0.
  st.bind(2, (end - start) / 5);
  st.bind(3, app);
  st.bind(4, end);
  std::array<uint64_t, 5> buckets{};
  while (st.step()) {
    // A bucket without rows returns no group and keeps its initial 0.
    buckets[static_cast<size_t>(st.columnInt(0))] =
        static_cast<uint64_t>(st.columnInt(1)) + static_cast<uint64_t>(st.columnInt(2));
  }
  // Turns flows per bucket into running totals: 3, 0, 2, 0, 1 becomes 3, 3, 5, 5, 6. The last
  // point is therefore the flow of the whole range.
  for (size_t i = 1; i < buckets.size(); ++i) buckets[i] += buckets[i - 1];
  return buckets;
}

// Copies at most five points into a fixed array so that they compare directly with groupedTrend. A
// null trend or a short one leaves zeros, and a zero last point makes trendPair report a failure.
std::array<uint64_t, 5> addinTrend(YmAppNetflowAction& facade, const std::string& app, uint64_t start, uint64_t end) {
  std::array<uint64_t, 5> points{};
  auto trend = Ym::RefPtr<ymnetflowaction::AppFlowArray>::adopt(facade.getAppFlowTrend(app, start, end));
  for (int32_t i = 0; trend && i < trend->size() && i < 5; ++i) points[static_cast<size_t>(i)] = trend->at(i)->flow();
  return points;
}

void trendPair(benchmark::State& state, bool fromDetail) {
  // Shared by both trend benchmarks, since each of them runs through this one function.
  static uint64_t repetition = 0;
  MixScene& q = mixScene();
  const std::string app = mixAppId(kMixHeaviestApp);
  const uint64_t start = fromDetail ? kDetailStart : kDetailStart - kWeekMs;
  const uint64_t end = fromDetail ? q.end : kDetailStart;
  // Both sides must read the same table for the ratio to mean anything, so the range is checked
  // against the add-in's own choice of source. SkipWithError does not leave the function; without
  // the return, the check after the loop would see all zeros and add a failure of its own.
  if (ymnetflowaction::trendFromDetail(start, end) != fromDetail) {
    state.SkipWithError("the detail rows span an hour or more; fewer rows give a trend from them");
    return;
  }
  SideTime addinTime, baselineTime;
  std::array<uint64_t, 5> ours{}, theirs{};
  uint64_t k = 0;
  for (auto _ : state) {
    timePair(
        repetition++, addinTime, [&] { ours = addinTrend(*q.facade, app, start, end); }, baselineTime,
        [&] { theirs = groupedTrend(*q.conn, fromDetail ? "netflow_action_note" : "app_action_note", app, start, end); });
    ++k;
  }
  // Two empty results would agree, hence the test for a nonzero total. The arrays are overwritten
  // in each iteration, so this compares the last one.
  if (ours != theirs || ours[4] == 0) addFailure("the trend differs from the statement grouped by bucket");
  recordRatio({fromDetail ? "getAppFlowTrend from detail rows of the heaviest application"
                          : "getAppFlowTrend from a week of aggregates",
               sizeText(), "one statement grouped by bucket"},
              fromDetail ? 1.1 : 1.2, addinTime, baselineTime, k);
}

// getAppSummary by hand: the six sums of the aggregates, the newest file
// record in the range and the newest before it.
AppActionSummary summaryByHand(KeyedConnection& db, const std::string& app, uint64_t start, uint64_t end) {
  AppActionSummary s{};
  {
    // Each statement has a block of its own and is destroyed before the next is prepared. Sums
    // without GROUP BY yield one row even when nothing matches.
    Statement sums(db.get(),
                   "SELECT SUM(send_flow), SUM(recv_flow), SUM(duration), SUM(count), SUM(block), SUM(pass) FROM "
                   "app_action_note WHERE appid = ? AND timestamp >= ? AND timestamp < ?");
    sums.bind(1, app);
    sums.bind(2, start);
    sums.bind(3, end);
    if (sums.step()) {
      s.send_flow = static_cast<uint64_t>(sums.columnInt(0));
      s.recv_flow = static_cast<uint64_t>(sums.columnInt(1));
      s.duration = static_cast<uint64_t>(sums.columnInt(2));
      s.count = static_cast<uint64_t>(sums.columnInt(3));
      s.block = static_cast<uint64_t>(sums.columnInt(4));
      s.pass = static_cast<uint64_t>(sums.columnInt(5));
    }
  }
  // Signed, and 0 where no record is found: an application with no earlier record gets its whole
  // size as the increment, and one with no record inside the range gets a negative increment.
  int64_t latestApp = 0, latestData = 0, beforeApp = 0, beforeData = 0;
  {
    // The id settles ties between records with the same timestamp, so the row picked is well
    // defined.
    Statement latest(db.get(),
                     "SELECT file_count, app_size, data_size FROM app_file_record WHERE app_id = ? AND timestamp >= ? "
                     "AND timestamp < ? ORDER BY timestamp DESC, id DESC LIMIT 1");
    latest.bind(1, app);
    latest.bind(2, start);
    latest.bind(3, end);
    if (latest.step()) {
      s.file_count = static_cast<uint64_t>(latest.columnInt(0));
      latestApp = latest.columnInt(1);
      latestData = latest.columnInt(2);
    }
  }
  {
    // Strictly before start, so a record exactly at start belongs to the range and is not used as
    // the base as well.
    Statement before(db.get(),
                     "SELECT app_size, data_size FROM app_file_record WHERE app_id = ? AND timestamp < ? ORDER BY "
                     "timestamp DESC, id DESC LIMIT 1");
    before.bind(1, app);
    before.bind(2, start);
    if (before.step()) {
      beforeApp = before.columnInt(0);
      beforeData = before.columnInt(1);
    }
  }
  // For the half week of appSummaryPair the newest record inside is hour 167 and the newest before
  // is hour 83. The 84 hours between them give 84 * 10 = 840 for app_inc and 84 * 100 = 8400 for
  // data_inc, for every application.
  s.app_inc = latestApp - beforeApp;
  s.data_inc = latestData - beforeData;
  return s;
}

// Covers the nine fields that summaryByHand fills; a field added there has to be added here too,
// or a difference in it passes unseen.
bool same(const AppActionSummary& a, const AppActionSummary& b) {
  return a.send_flow == b.send_flow && a.recv_flow == b.recv_flow && a.duration == b.duration && a.count == b.count &&
         a.block == b.block && a.pass == b.pass && a.file_count == b.file_count && a.app_inc == b.app_inc &&
         a.data_inc == b.data_inc;
}

// Pairs timed per iteration of the two small-call benchmarks; each is registered with one
// iteration, so k ends at 200.
constexpr int kSmallCalls = 200;

void appSummaryPair(benchmark::State& state) {
  static uint64_t repetition = 0;
  MixScene& q = mixScene();
  // Half a week of one application: the newest file record before the
  // range matters as well as the newest inside it.
  const uint64_t start = kDetailStart - kWeekMs / 2;
  SideTime addinTime, baselineTime;
  bool agree = true;
  uint64_t k = 0;
  for (auto _ : state) {
    // k runs on across iterations while i restarts, so k % kMixApps takes the applications in
    // turn.
    for (int i = 0; i < kSmallCalls; ++i, ++k) {
      const std::string app = mixAppId(k % kMixApps);
      AppActionSummary ours{}, theirs{};
      timePair(
          repetition++, addinTime, [&] { q.facade->getAppSummary(app, start, kDetailStart, ours); }, baselineTime,
          [&] { theirs = summaryByHand(*q.conn, app, start, kDetailStart); });
      // Checked after every pair, because each call asks about another application. The nonzero
      // tests keep two empty summaries from counting as agreement, and one failure keeps agree
      // false to the end.
      agree = agree && same(ours, theirs) && ours.count > 0 && ours.file_count > 0;
    }
  }
  if (!agree) addFailure("getAppSummary differs from its statements by hand");
  recordRatio({"getAppSummary over half a week", sizeText(), "the sums and the newest file records by hand"}, 1.2,
              addinTime, baselineTime, k);
}

void sumAppFlowPair(benchmark::State& state) {
  static uint64_t repetition = 0;
  MixScene& q = mixScene();
  const uint64_t start = kDetailStart - kWeekMs;
  SideTime addinTime, baselineTime;
  bool agree = true;
  uint64_t k = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSmallCalls; ++i, ++k) {
      const std::string app = mixAppId(k % kMixApps);
      // Fresh zeros for each pair, so no figure from the previous application can stand in for a
      // result that was not written.
      uint64_t send = 0, recv = 0, handSend = 0, handRecv = 0;
      timePair(
          repetition++, addinTime,
          [&] { q.facade->addinDatabase().sumAppFlow(app, start, kDetailStart, false, send, recv); }, baselineTime,
          [&] {
            Statement st(q.conn->get(),
                         "SELECT SUM(send_flow), SUM(recv_flow) FROM app_action_note WHERE appid = ? AND timestamp >= "
                         "? AND timestamp < ?");
            st.bind(1, app);
            st.bind(2, start);
            st.bind(3, kDetailStart);
            if (st.step()) {
              handSend = static_cast<uint64_t>(st.columnInt(0));
              handRecv = static_cast<uint64_t>(st.columnInt(1));
            }
          });
      // The test for a nonzero send keeps two empty sums from passing as equal.
      agree = agree && send == handSend && recv == handRecv && send > 0;
    }
  }
  if (!agree) addFailure("sumAppFlow differs from the SUM statement");
  recordRatio({"sumAppFlow over a week of aggregates", sizeText(), "one SUM statement by hand"}, 1.2, addinTime,
              baselineTime, k);
}

// The iteration count is fixed so that the library does not choose one itself. Its own time per
// iteration covers both sides and the checks; the ratio comes from the SideTime values instead.
void registerPair(const char* name, void (*run)(benchmark::State&), int iterations) {
  benchmark::RegisterBenchmark(name, run)
      ->Iterations(iterations)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// The initialiser runs during static initialisation, which registers the benchmarks before main;
// the value itself is not read. repetitions() is therefore called that early, while the scene is
// not built until a benchmark runs.
const bool kRegistered = [] {
  registerPair("mix/everyDomainOfTheHeaviestApp", everyDomainPair, 1);
  // The lambda fixes the fromDetail flag, as a registered function takes only the state.
  benchmark::RegisterBenchmark("mix/trendFromDetail", [](benchmark::State& s) { trendPair(s, true); })
      ->Iterations(5)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mix/trendFromAggregates", [](benchmark::State& s) { trendPair(s, false); })
      ->Iterations(50)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  registerPair("mix/getAppSummary", appSummaryPair, 1);
  registerPair("mix/sumAppFlow", sumAppFlowPair, 1);
  return true;
}();

}  // namespace
}  // namespace ymbench
