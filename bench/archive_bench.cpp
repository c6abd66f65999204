// The archive of the host program, against the same work by hand on the
// same files:
//   - `report --days` over two years of 200 applications: the archive
//     opened (its key derived), filled (nothing new), its days read and
//     printed, against a keyed connection of its own selecting the same rows
//     (bound: under 50 ms);
//   - writing one hour of heavy use (40 applications in 5 zones) into the
//     archive, its day and month moved, against the same rows read and
//     written back by hand (bound: under 5 ms);
//   - reading one hour of heavy use (40 applications, 20 remote names each)
//     through the facade and filling it, as the monitor does after a merge,
//     against the same aggregates selected and written by hand (reported);
//   - the archive of a year of heavy use (40 applications every hour, each
//     in 6 zones; hours kept 90 days, days two years, months without end),
//     against the bytes of its figures alone (bound: under 50 MiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <array>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_fill.h"
#include "archive/archive_session.h"
#include "archive/calendar_periods.h"
#include "archive/period_view.h"
#include "baseline/keyed_connection.h"
#include "query/ym_app_netflow_action.h"
#include "storage/database_location.h"
#include "storage/network_action_db.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"
#include "support/user_scene.h"
#include "ym/platform/env_wrapper.h"
#include "ymapps_control.h"

namespace ymbench {
namespace {

namespace fs = std::filesystem;
using netflowhost::Archive;
using netflowhost::PeriodKind;

constexpr uint64_t kHourMs = 3600000;
constexpr uint64_t kDayMs = 24 * kHourMs;
// A fixed instant, so the periods measured don't depend on the day the bench runs. It is a whole
// number of hours since the epoch (500,000), which lets the hour windows below be counted back
// from it without a remainder.
constexpr uint64_t kNow = 1'800'000'000'000;  // a Friday in January 2027

// Replaces the time the process reads with one the bench sets. The base wraps whatever environment
// is current, then scoped_ installs this object. scoped_ is declared after now_, so the time has
// its value before the installation and outlives it on destruction.
class MovedClock final : public ym::os::EnvWrapper {
 public:
  MovedClock() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  int64_t nowMs() override { return now_; }
  void set(uint64_t ms) { now_ = static_cast<int64_t>(ms); }

 private:
  int64_t now_ = static_cast<int64_t>(kNow);
  ym::os::ScopedEnv scoped_;
};

// A connection of the baseline's own to a store file, keyed as the store
// is: the key, its 4 KiB pages, the iteration count.
class StoreConnection {
 public:
  // The order is SQLCipher's: the key comes first, then the cipher settings, and both before the
  // first statement that touches a page. Settings that differ from those the file was made with
  // would make its pages unreadable. The key is derived at that first page access, so its cost
  // falls on the first real statement and not on this constructor.
  StoreConnection(const std::string& path, const std::string& key) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      raise(db_, sqlite3_errcode(db_), "open");
    }
    sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    exec("PRAGMA cipher_page_size = 4096");
    exec("PRAGMA kdf_iter = 10000");
  }
  ~StoreConnection() { sqlite3_close(db_); }
  // The handle has one owner. A copy would close the same connection a second time.
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;
  void exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db_, rc, sql);
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The median of the repetitions' figures, once the last has run; nullopt
// before.
std::optional<double> medianOnceAll(std::vector<double>& figures, double figure) {
  // The benchmark function runs once per repetition, so the callers keep this vector static and
  // each run adds one figure to it. With 5 repetitions, runs 1 to 4 get nullopt and run 5 gets the
  // median.
  figures.push_back(figure);
  if (figures.size() < static_cast<size_t>(repetitions())) return std::nullopt;
  std::vector<double> sorted = figures;
  std::sort(sorted.begin(), sorted.end());
  // For an even number of figures this takes the upper of the two middle ones: with 4 figures,
  // index 2, the third smallest.
  return sorted[sorted.size() / 2];
}

// Built on the first call and kept until the process ends, so all the benchmarks share one scene.
// Each of them calls this before it makes its clock or asks for a database path.
UserScene& scene() {
  static UserScene s("archive");
  return s;
}

// Goes through UTF-8 and u8path so that a path with letters outside the system's code page
// survives on Windows.
fs::path databaseOf(const std::string& user) {
  return fs::u8path(ym::os::toUtf8(ymnetflowaction::getDatabasePath(user)));
}

std::string appOf(size_t i) { return "com.example.app" + std::to_string(i); }

// Tells the control library of the applications below count. known carries over between calls, so
// a name is added once: a first call with 40 adds 0 to 39, a repetition with 40 adds nothing, and
// a later 50 would add 40 to 49.
void knowApps(size_t count) {
  static size_t known = 0;
  for (; known < count; ++known) ymapps_ctl_addApp(appOf(known).c_str(), appOf(known).c_str(), nullptr, nullptr, 0);
}

// ---- report --days over two years ---------------------------------------------

constexpr size_t kDaysApps = 200;

// Two years of days (and their months) of 200 applications, in two zones
// each, written straight into the archive's table.
void fillTwoYears(const std::string& user) {
  // The schema is passed here so that the tables exist before the raw inserts below, which depend
  // on their column order.
  auto store = netflowhost::HostStore::open(databaseOf(user), user, netflowhost::archiveSchema());
  store->write([&](netflowhost::StoreSql& sql) {
    for (size_t a = 0; a < kDaysApps; ++a) {
      sqlite::statement name = sql.prepare("INSERT INTO name (id, kind, text) VALUES (?, 1, ?)");
      // Ids start at 1 because row() below takes 0 to mean that there is no application or no
      // zone.
      name.bind(1, static_cast<int64_t>(a + 1));
      name.bind(2, appOf(a));
      name.run();
    }
    // The zone ids lie well above the application ids 1 to 200, so the two kinds cannot clash in
    // the one name table. Raising kDaysApps past 1000 would break that.
    sql.exec("INSERT INTO name (id, kind, text) VALUES (1001, 2, 'Bayern'), (1002, 2, '')");
    sqlite::statement total = sql.prepare("INSERT OR REPLACE INTO total VALUES (?, ?, ?, ?, ?, 24)");
    sqlite::statement app = sql.prepare("INSERT OR REPLACE INTO app_period VALUES (?, ?, ?, ?, ?, ?, 24)");
    sqlite::statement zone = sql.prepare("INSERT OR REPLACE INTO zone_period VALUES (?, ?, ?, ?, ?, ?, ?, 24)");
    // Picks the table from the ids given: no application means total, an application without a
    // zone means app_period, both mean zone_period. The running index n closes the gap for columns
    // a table lacks, so sent is parameter 3, 4 or 5. Received and connections follow from sent:
    // 1000 gives 3000 and 30.
    auto row = [&](int64_t tier, int64_t a, int64_t z, uint64_t start, uint64_t sent) {
      sqlite::statement& put = a == 0 ? total : z == 0 ? app : zone;
      // The statement was stepped by the row before, and SQLite refuses new bindings until it is
      // reset.
      put.reset();
      int n = 0;
      put.bind(++n, tier);
      put.bind(++n, static_cast<int64_t>(start));
      if (a != 0) put.bind(++n, a);
      if (z != 0) put.bind(++n, z);
      put.bind(++n, static_cast<int64_t>(sent));
      put.bind(++n, static_cast<int64_t>(sent * 3));
      put.bind(++n, static_cast<int64_t>(sent % 97));
      put.run();
    };
    // Starts on the day that holds the instant 730 days back and runs through the day of kNow,
    // both included, which makes 731 days.
    const uint64_t first = netflowhost::periodStart(PeriodKind::Day, kNow - 730 * kDayMs);
    for (uint64_t day = first; day <= kNow; day = netflowhost::nextPeriodStart(PeriodKind::Day, day)) {
      // The levels agree with each other: 200 applications at 1000 bytes make the day's total, and
      // each application's two zones, 600 and 400, make its 1000. A change to one figure needs the
      // others changed too.
      row(1, 0, 0, day, 200 * 1000);
      for (size_t a = 0; a < kDaysApps; ++a) {
        row(1, static_cast<int64_t>(a + 1), 0, day, 1000);
        row(1, static_cast<int64_t>(a + 1), 1001, day, 600);
        row(1, static_cast<int64_t>(a + 1), 1002, day, 400);
      }
    }
    for (uint64_t month = netflowhost::periodStart(PeriodKind::Month, first); month <= kNow;
         month = netflowhost::nextPeriodStart(PeriodKind::Month, month)) {
      // Months get a flat 30 days' worth whatever their length, and no zone rows. The timed report
      // reads days, so these rows are there for the table's bulk.
      row(2, 0, 0, month, 200 * 30000);
      for (size_t a = 0; a < kDaysApps; ++a) row(2, static_cast<int64_t>(a + 1), 0, month, 30000);
    }
    // Stores kNow as the settled mark, the same instant the timed session is opened with.
    sqlite::statement settled = sql.prepare("INSERT OR REPLACE INTO setting (name, value) VALUES ('settled_before', ?)");
    settled.bind(1, static_cast<int64_t>(kNow));
    settled.run();
  });
}

// Times the whole report against a hand-written select on the same file. The archive's rows are
// made once per process and the runs read them again, so every repetition measures the same data.
// The last sums of both sides are compared afterwards, since a ratio between different answers
// would mean nothing.
void daysPair(benchmark::State& state) {
  scene();
  MovedClock clock;
  const std::string user = "bench-days";
  static bool made = false;
  auto facade = std::make_unique<ymnetflowaction::YmAppNetflowAction>(user);
  facade->clearNetflowsBefore(0);  // the database exists, empty
  // The day rows alone number 731 x 601, about 439,000: one total, 200 applications and 400 zones
  // a day. Writing them again for each repetition would take far longer than the measurement.
  if (!made) {
    fillTwoYears(user);
    made = true;
  }
  const fs::path file = netflowhost::hostStoreFolder(databaseOf(user)) / "archive.dat";
  // Opened after the writing facade has created the database, because a read-only one needs it to
  // be there.
  auto reader = std::make_unique<ymnetflowaction::YmAppNetflowAction>(user, ymnetflowaction::DatabaseAccess::ReadOnly);
  netflowhost::PeriodRequest request;
  request.kind = PeriodKind::Day;
  request.from = kNow - 730 * kDayMs;
  SideTime ours, theirs;
  uint64_t k = 0;
  uint64_t oursSent = 0, theirsSent = 0;
  size_t lines = 0;
  for (auto _ : state) {
    timePair(
        k++, ours,
        [&] {
          // The session lives inside the timed block, so opening, key derivation and closing are
          // paid in every iteration, as a command run from a shell would pay them.
          netflowhost::ArchiveSession session = netflowhost::openFilledArchive(databaseOf(user), user, *reader, kNow);
          const netflowhost::PeriodView view =
              netflowhost::collectPeriods(*session.archive, *reader, user, request, kNow);
          const std::string text = netflowhost::periodText(view);
          oursSent = netflowhost::periodTotal(view).sent;
          // The product is zero and leaves the line count alone; it is there so that the printed
          // text counts as used.
          lines = view.lines.size() + text.size() * 0;
        },
        theirs,
        [&] {
          // A new connection per iteration, for the same reason: the baseline has to derive its
          // key each time as well.
          StoreConnection db(file.u8string(), ymnetflowaction::makeDatabaseKey(user));
          Statement st(db.get(), "SELECT start, sent, received FROM total WHERE tier = 1 AND start >= ? AND start < ? "
                                 "ORDER BY start");
          // The same first day as the report's request. The upper bound reaches into the day after
          // kNow, where no row was written, so the sum covers the 731 days: 146,200,000 bytes
          // sent.
          st.bind(1, netflowhost::periodStart(PeriodKind::Day, kNow - 730 * kDayMs));
          st.bind(2, kNow + kDayMs);
          uint64_t sent = 0;
          while (st.step()) sent += static_cast<uint64_t>(st.columnInt(1));
          theirsSent = sent;
        });
  }
  // Checks the last iteration's results. The line bound is 730 rather than an exact count, which
  // leaves room for how the view treats the days at either end.
  if (oursSent != theirsSent || lines < 730) {
    addFailure("report --days: " + std::to_string(oursSent) + " bytes sent against the baseline's " +
               std::to_string(theirsSent) + " over " + std::to_string(lines) + " days");
  }
  const std::string size = "730 days of " + std::to_string(kDaysApps) + " applications";
  recordRatio({"report --days (archive opened, filled, read, printed)", size,
               "a keyed connection selecting the same days by hand"},
              0, ours, theirs, k);
  // Static because each repetition enters this function anew and the median needs the figures of
  // all of them.
  static std::vector<double> figures;
  // ours.real is the sum over all iterations in seconds: 0.6 s over 20 iterations gives 30 ms.
  if (const auto ms = medianOnceAll(figures, ours.real / static_cast<double>(k) * 1e3)) {
    char line[200];
    // The verdict uses the unrounded figure, so 49.996 ms prints as 50.00 and still counts as met.
    std::snprintf(line, sizeof line, "report --days @ %s: %.2f ms, the median of the runs (target < 50 ms: %s)",
                  size.c_str(), *ms, *ms < 50 ? "met" : "MISSED");
    addNote(line);
    if (*ms >= 50) addFailure(line);
  }
}

// ---- filling one hour -----------------------------------------------------------

constexpr size_t kFillApps = 40;
// 40 applications with 20 names each make 800 domain rows an hour. With 5 zones, 4 names fold into
// each zone, which leaves 200 application and zone pairs.
constexpr size_t kFillDomains = 20;
constexpr size_t kFillZones = 5;
// Fixed rather than chosen by the library, because fillPair prepares its hours from this number
// before the loop starts.
constexpr int kFillIterations = 40;

// The number wraps at 250, so applications can share it: application 12 with name 10 gives 0, as
// application 0 with name 0 does. The suffix with the application's index keeps all 800 names
// apart.
std::string domainOf(size_t a, size_t d) { return "203.0.113." + std::to_string((a * kFillDomains + d) % 250) + "-" + std::to_string(a); }

// One merge's aggregates stamped at `stamp`, as the add-in writes them.
void writeHour(ymnetflowaction::NetworkActionDB& db, uint64_t stamp, uint64_t seed) {
  std::vector<ymnetflowaction::AppActionModel> apps;
  std::vector<ymnetflowaction::DomainActionModel> domains;
  std::vector<ymnetflowaction::DomainZoneModel> zones;
  for (size_t a = 0; a < kFillApps; ++a) {
    ymnetflowaction::AppActionModel app;
    app.appid = appOf(a);
    app.timestamp = stamp;
    for (size_t d = 0; d < kFillDomains; ++d) {
      ymnetflowaction::DomainActionModel row;
      row.appid = app.appid;
      row.domain = domainOf(a, d);
      row.timestamp = stamp;
      row.send_flow = 100 + seed + d;
      row.recv_flow = 900 + seed + a;
      row.count = 1 + d % 3;
      // The application's row is summed from its domain rows, so the two levels agree. With seed
      // 0, application 3 sends 2190 bytes, receives 18,060 and has 39 connections.
      app.send_flow += row.send_flow;
      app.recv_flow += row.recv_flow;
      app.count += row.count;
      domains.push_back(row);
      ymnetflowaction::DomainZoneModel zone;
      zone.appid = app.appid;
      zone.domain = row.domain;
      // The zone depends on the name alone and not on the hour, so a zone remembered from an
      // earlier hour stays right for later ones.
      zone.zone = "zone-" + std::to_string(d % kFillZones);
      zone.timestamp = stamp;
      zones.push_back(zone);
    }
    apps.push_back(app);
  }
  db.insertAppActions(apps);
  db.insertDomainActions(domains);
  db.upsertDomainZones(zones);
}

// Measures an hour's fill with everything warm: the archive, the zone cache and both baseline
// connections are open before the loop. The first fill of the process is timed apart, as it would
// otherwise distort the first repetition. Each iteration moves the clock to an hour that has not
// been filled yet.
void fillPair(benchmark::State& state) {
  scene();
  knowApps(kFillApps);
  MovedClock clock;
  const std::string user = "bench-fill";
  // A fresh hour for every fill of every run.
  const uint64_t hours = static_cast<uint64_t>(kFillIterations) * static_cast<uint64_t>(repetitions()) + 2;
  auto facade = std::make_unique<ymnetflowaction::YmAppNetflowAction>(user);
  // Hour 0 of this range goes to the cold fill and the rest to the timed ones. With 5 repetitions
  // there are 202 hours, and the 200 timed fills take hours 1 to 200.
  const uint64_t first = netflowhost::periodStart(PeriodKind::Hour, kNow - hours * kHourMs);
  static bool made = false;
  if (!made) {
    // The rows are stamped at 25 minutes past, inside their hour and before the half hour at which
    // the fills below take place.
    for (uint64_t h = 0; h < hours; ++h) writeHour(facade->addinDatabase(), first + h * kHourMs + 25 * 60000, h);
    made = true;
  }
  // One archive and one zone cache for every run, as one monitor has.
  static std::unique_ptr<Archive> archive;
  static netflowhost::ZoneCache zones;
  static SideTime coldTime;
  static netflowhost::FillResult cold;
  if (!archive) {
    archive = Archive::inStore(netflowhost::HostStore::open(databaseOf(user), user, netflowhost::archiveSchema()));
    // The first fill asks every name's zone once, as a new monitor does.
    clock.set(first + 30 * 60000);
    // Runs once per process, in the first repetition. It warms zones for the runs that follow, and
    // its time and result are kept for the note at the end.
    timeInto(coldTime, [&] { cold = netflowhost::fillArchive(*archive, *facade, first + 30 * 60000, zones); });
  }
  // Two connections: db reads the add-in's own database, own writes a separate file beside the
  // archive. Both are opened outside the timing, since the archive is open already too.
  KeyedConnection db(databaseOf(user).u8string(), ymnetflowaction::makeDatabaseKey(user));
  StoreConnection own((netflowhost::hostStoreFolder(databaseOf(user)) / "baseline.dat").u8string(),
                      ymnetflowaction::makeDatabaseKey(user));
  // With a write-ahead log and synchronous set to NORMAL, a commit appends to the log without
  // waiting for the disk; the flush is left to checkpoints.
  own.exec("PRAGMA journal_mode = WAL");
  own.exec("PRAGMA synchronous = NORMAL");
  own.exec("CREATE TABLE IF NOT EXISTS figures (start INTEGER, app TEXT, zone TEXT, sent INTEGER, received INTEGER, "
           "connections INTEGER, PRIMARY KEY (start, app, zone)) WITHOUT ROWID");
  SideTime ours, theirs;
  uint64_t k = 0;
  uint64_t written = 0;
  static uint64_t filled = 0;  // hours filled by the runs so far
  for (auto _ : state) {
    // The static counter goes on across repetitions, so no run meets an hour filled by an earlier
    // one. The remainder keeps the index between 1 and hours - 1, within the hours that have rows.
    const uint64_t hour = first + (1 + filled++ % (hours - 1)) * kHourMs;
    const uint64_t at = hour + 30 * 60000;  // after that hour's merge
    clock.set(at);
    // The hours written are added up so that a fill which finds nothing, and would look very fast,
    // is caught after the loop.
    timePair(
        k++, ours, [&] { written += netflowhost::fillArchive(*archive, *facade, at, zones).hoursWritten; }, theirs,
        [&] {
          std::map<std::pair<std::string, std::string>, std::string> zoneOf;
          {
            // Read from oldest to newest, so a later note for the same name overwrites an earlier
            // one and the latest zone stands.
            Statement z(db.get(), "SELECT appid, domain, zone FROM domain_zone_note ORDER BY timestamp, id");
            while (z.step()) zoneOf[{z.columnText(0), z.columnText(1)}] = z.columnText(2);
          }
          // One transaction holds all 240 rows, 40 for applications and 200 for zones. Without it
          // each row would be a commit of its own.
          own.exec("BEGIN");
          Statement put(own.get(), "INSERT OR REPLACE INTO figures VALUES (?, ?, ?, ?, ?, ?)");
          Statement apps(db.get(),
                         "SELECT appid, send_flow, recv_flow, count FROM app_action_note WHERE timestamp >= ? AND "
                         "timestamp < ?");
          // The window includes its start and excludes its end, so a row on the boundary belongs
          // to one hour.
          apps.bind(1, hour);
          apps.bind(2, hour + kHourMs);
          while (apps.step()) {
            put.bind(1, hour);
            put.bind(2, apps.columnText(0));
            put.bind(3, std::string());
            put.bind(4, static_cast<uint64_t>(apps.columnInt(1)));
            put.bind(5, static_cast<uint64_t>(apps.columnInt(2)));
            put.bind(6, static_cast<uint64_t>(apps.columnInt(3)));
            put.run();
          }
          Statement rows(db.get(),
                         "SELECT appid, domain, send_flow, recv_flow, count FROM domain_action_note WHERE timestamp >= "
                         "? AND timestamp < ?");
          rows.bind(1, hour);
          rows.bind(2, hour + kHourMs);
          std::map<std::pair<std::string, std::string>, std::array<uint64_t, 3>> byZone;
          while (rows.step()) {
            // A name without a note gets an empty zone from the map's operator, and a new pair
            // starts with three zeros, so neither needs a check before adding.
            auto& f = byZone[{rows.columnText(0), zoneOf[{rows.columnText(0), rows.columnText(1)}]}];
            f[0] += static_cast<uint64_t>(rows.columnInt(2));
            f[1] += static_cast<uint64_t>(rows.columnInt(3));
            f[2] += static_cast<uint64_t>(rows.columnInt(4));
          }
          for (const auto& [key, f] : byZone) {
            put.bind(1, hour);
            put.bind(2, key.first);
            // The mark keeps a zone row's key apart from the application's own row, which has an
            // empty zone. Without it, names with no zone would replace that row.
            put.bind(3, key.second + "#");
            put.bind(4, f[0]);
            put.bind(5, f[1]);
            put.bind(6, f[2]);
            put.run();
          }
          own.exec("COMMIT");
        });
  }
  if (written == 0) addFailure("filling one hour wrote no hour");
  const std::string size = std::to_string(kFillApps) + " applications x " + std::to_string(kFillDomains) +
                           " remote names in " + std::to_string(kFillZones) + " zones";
  recordRatio({"reading one hour through the facade and filling it into the archive", size,
               "the hour's aggregates selected and written by hand"},
              0, ours, theirs, k);
  static std::vector<double> figures;
  static double coldMs = 0;
  // figures is still empty in the first repetition, the one that did the cold fill; later runs
  // keep the value.
  if (figures.empty()) coldMs = coldTime.real * 1e3;
  if (const auto ms = medianOnceAll(figures, ours.real / static_cast<double>(k) * 1e3)) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "reading and filling one hour through the facade @ %s: %.2f ms, the median of the runs (reported: "
                  "the add-in's index finds an hour of one application's domain rows by reading all of them); the "
                  "first fill of a process, which asks each name's zone once: %.2f ms for %llu hours",
                  size.c_str(), *ms, coldMs,
                  static_cast<unsigned long long>(cold.hoursWithRows));
    // A note without a verdict: this pair has no bound, so a slow result does not fail the bench.
    addNote(line);
  }
}

// ---- writing one hour ------------------------------------------------------------

// One hour of heavy use as a fill hands it to the archive.
netflowhost::HourFigures hourFigures(uint64_t start, uint64_t seed) {
  netflowhost::HourFigures hour;
  hour.start = start;
  for (size_t a = 0; a < kFillApps; ++a) {
    netflowhost::Traffic app;
    for (size_t d = 0; d < kFillDomains; ++d) {
      // A reference into the map, so the 4 names of a zone add up in one entry. With seed 0 the
      // five zones get 430, 434, 438, 442 and 446 bytes sent, which is the application's 2190.
      netflowhost::Traffic& z = hour.zones[{appOf(a), "zone-" + std::to_string(d % kFillZones)}];
      z.sent += 100 + seed + d;
      z.received += 900 + seed + a;
      z.connections += 1 + d % 3;
      app.sent += 100 + seed + d;
      app.received += 900 + seed + a;
      app.connections += 1 + d % 3;
    }
    hour.apps[appOf(a)] = app;
  }
  return hour;
}

// Measures the archive's write step alone, with figures built in memory. Successive hours are
// written, so most of them find a day and a month already begun and have to add to them; the
// baseline does the same through its three tiers.
void writePair(benchmark::State& state) {
  scene();
  MovedClock clock;
  const std::string user = "bench-write";
  auto facade = std::make_unique<ymnetflowaction::YmAppNetflowAction>(user);
  // Makes the add-in's database exist before the host's store is opened next to it.
  facade->clearNetflowsBefore(0);
  static std::unique_ptr<Archive> archive;
  if (!archive) {
    archive = Archive::inStore(netflowhost::HostStore::open(databaseOf(user), user, netflowhost::archiveSchema()));
  }
  StoreConnection own((netflowhost::hostStoreFolder(databaseOf(user)) / "baseline.dat").u8string(),
                      ymnetflowaction::makeDatabaseKey(user));
  own.exec("PRAGMA journal_mode = WAL");
  own.exec("PRAGMA synchronous = NORMAL");
  own.exec("CREATE TABLE IF NOT EXISTS figures (tier INTEGER, start INTEGER, app TEXT, zone TEXT, sent INTEGER, "
           "received INTEGER, connections INTEGER, PRIMARY KEY (tier, start, app, zone)) WITHOUT ROWID");
  const uint64_t first = netflowhost::periodStart(PeriodKind::Hour, kNow - 30 * kDayMs);
  // Counts hours across all repetitions. Starting over in each run would add to hours already
  // stored and no longer measure a new one.
  static uint64_t written = 0;
  SideTime ours, theirs;
  uint64_t k = 0;
  for (auto _ : state) {
    const uint64_t hour = first + written * kHourMs;
    // Built before timePair so that neither side is charged for it. The counter serves as the seed
    // first and moves on afterwards.
    const netflowhost::HourFigures figures = hourFigures(hour, written++);
    clock.set(hour + 30 * 60000);
    timePair(
        k++, ours, [&] { archive->apply({figures}, hour, 0, hour + 30 * 60000, hour + 30 * 60000); }, theirs,
        [&] {
          // The same rows by hand: each series' hour, day and month, read,
          // added to and written back, in one transaction.
          own.exec("BEGIN");
          Statement get(own.get(), "SELECT sent, received, connections FROM figures WHERE tier = ? AND start = ? AND "
                                   "app = ? AND zone = ?");
          Statement put(own.get(), "INSERT OR REPLACE INTO figures VALUES (?, ?, ?, ?, ?, ?, ?)");
          // Adds t to the stored row of one tier, or stores t as it is where there is none. A new
          // hour finds no row in tier 0 but usually one in tiers 1 and 2: an application's 2190
          // bytes from the first hour and 2210 from the second make 4400 in a day they share.
          auto add = [&](uint64_t tier, const std::string& app, const std::string& zone, uint64_t start,
                         const netflowhost::Traffic& t) {
            get.bind(1, tier);
            get.bind(2, start);
            get.bind(3, app);
            get.bind(4, zone);
            uint64_t sent = t.sent, received = t.received, connections = t.connections;
            if (get.step()) {
              sent += static_cast<uint64_t>(get.columnInt(0));
              received += static_cast<uint64_t>(get.columnInt(1));
              connections += static_cast<uint64_t>(get.columnInt(2));
            }
            // Ends the read before the write to the same table, and makes the statement ready for
            // the next bindings.
            get.reset();
            put.bind(1, tier);
            put.bind(2, start);
            put.bind(3, app);
            put.bind(4, zone);
            put.bind(5, sent);
            put.bind(6, received);
            put.bind(7, connections);
            put.run();
          };
          const uint64_t day = netflowhost::periodStart(PeriodKind::Day, hour);
          const uint64_t month = netflowhost::periodStart(PeriodKind::Month, hour);
          netflowhost::Traffic user;
          for (const auto& [app, t] : figures.apps) {
            // Tier 0 is the hour, 1 the day and 2 the month. With 40 applications, 200 zone pairs
            // and one total, an hour comes to 723 reads and as many writes.
            for (uint64_t tier : {0, 1, 2}) add(tier, app, "", tier == 0 ? hour : tier == 1 ? day : month, t);
            // The total is summed from the applications and not from the zones as well, which
            // would count the traffic twice.
            user.sent += t.sent;
            user.received += t.received;
            user.connections += t.connections;
          }
          for (const auto& [key, t] : figures.zones) {
            for (uint64_t tier : {0, 1, 2}) add(tier, key.first, key.second, tier == 0 ? hour : tier == 1 ? day : month, t);
          }
          for (uint64_t tier : {0, 1, 2}) add(tier, "", "", tier == 0 ? hour : tier == 1 ? day : month, user);
          own.exec("COMMIT");
        });
  }
  const std::string size = std::to_string(kFillApps) + " applications in " + std::to_string(kFillZones) + " zones";
  recordRatio({"writing one hour into the archive (its day and month moved)", size,
               "the same rows read and written back by hand in one transaction"},
              0, ours, theirs, k);
  static std::vector<double> medians;
  if (const auto ms = medianOnceAll(medians, ours.real / static_cast<double>(k) * 1e3)) {
    char line[200];
    std::snprintf(line, sizeof line, "writing one hour @ %s: %.2f ms, the median of the runs (target < 5 ms: %s)",
                  size.c_str(), *ms, *ms < 5 ? "met" : "MISSED");
    addNote(line);
    if (*ms >= 5) addFailure(line);
  }
}

// ---- a year of heavy use ----------------------------------------------------------

constexpr size_t kYearApps = 40;
constexpr size_t kYearZones = 6;

// Measures size and not time: it writes a year into an empty archive, closes it and adds up the
// files on disk.
void yearSize(benchmark::State& state) {
  scene();
  MovedClock clock;
  const std::string user = "bench-year";
  auto facade = std::make_unique<ymnetflowaction::YmAppNetflowAction>(user);
  facade->clearNetflowsBefore(0);
  uint64_t bytes = 0, rows = 0;
  for (auto _ : state) {
    const fs::path folder = netflowhost::hostStoreFolder(databaseOf(user));
    std::error_code ec;
    // Leftovers of an earlier run would be counted in the size. The error code keeps a folder that
    // does not exist yet from throwing.
    fs::remove_all(folder, ec);
    {
      auto archive =
          Archive::inStore(netflowhost::HostStore::open(databaseOf(user), user, netflowhost::archiveSchema()));
      const uint64_t start = netflowhost::periodStart(PeriodKind::Hour, kNow - 365 * kDayMs);
      std::vector<netflowhost::HourFigures> day;
      for (uint64_t h = start; h < kNow; h = netflowhost::nextPeriodStart(PeriodKind::Hour, h)) {
        netflowhost::HourFigures hour;
        hour.start = h;
        for (size_t a = 0; a < kYearApps; ++a) {
          netflowhost::Traffic app;
          for (size_t z = 0; z < kYearZones; ++z) {
            // The remainders vary the figures from hour to hour while keeping their magnitude,
            // with sent between 1,000,000 and 1,007,923. SQLite stores integers by size, so
            // figures that were all small would make the file look better than real traffic does.
            const netflowhost::Traffic t{1'000'000 + h % 7919 + z, 9'000'000 + h % 104729 + a, 5 + z};
            hour.zones[{appOf(a), "zone-" + std::to_string(z)}] = t;
            app.sent += t.sent;
            app.received += t.received;
            app.connections += t.connections;
          }
          hour.apps[appOf(a)] = app;
        }
        day.push_back(std::move(hour));
        // Hands over 24 hours at a time, counted from the start and not from midnight, with the
        // clock at the end of the last of them. This keeps memory small and lets the archive age
        // its rows as the year goes on.
        if (day.size() == 24) {
          clock.set(h + kHourMs);
          archive->apply(day, 0, 0, h + kHourMs);
          day.clear();
        }
      }
      // Writes what is left of an unfinished batch. A year of 8760 hours makes 365 full batches,
      // and then the list is empty here.
      archive->apply(day, 0, 0, kNow);
      for (PeriodKind kind : {PeriodKind::Hour, PeriodKind::Day, PeriodKind::Month}) {
        (void)kind;
      }
      // Counts what the archive still holds at the end of the year, which is fewer rows than were
      // written once old hours have been dropped.
      rows = archive->store()->read([](netflowhost::StoreSql& sql) {
        sqlite::statement st = sql.prepare(
            "SELECT (SELECT count(*) FROM total) + (SELECT count(*) FROM app_period) + (SELECT count(*) FROM zone_period)");
        return st.step() ? static_cast<uint64_t>(st.column_int64(0)) : 0;
      });
    }  // closed: the log is copied into the file
    // Adds up every file in the folder, so anything the store keeps beside its main file counts
    // against the bound too.
    bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
  }
  // The figures alone: eight integers of eight bytes per row.
  const uint64_t figures = rows * 8 * 8;
  char archiveText[64], figuresText[64];
  std::snprintf(archiveText, sizeof archiveText, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  std::snprintf(figuresText, sizeof figuresText, "%.1f MiB", static_cast<double>(figures) / (1 << 20));
  const std::string size = "a year of " + std::to_string(kYearApps) + " applications every hour in " +
                           std::to_string(kYearZones) + " zones";
  // The divisor falls back to 1 when no row was counted, which avoids a division by zero.
  addRatioLine({"archive file size", size, "its figures alone, 64 bytes a row"},
               static_cast<double>(bytes) / static_cast<double>(figures ? figures : 1), archiveText, figuresText,
               std::to_string(rows) + " rows; target < 50 MiB: " + (bytes < 50ull << 20 ? "met" : "MISSED"));
  if (bytes >= 50ull << 20) addFailure("the archive of " + size + " is " + archiveText);
}

// Registers the benchmarks while the program's globals are initialised, before main runs them. The
// returned value has no meaning; it gives the initialiser something to store.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/report-days/730x200", daysPair)
      ->Iterations(20)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // The iterations must be kFillIterations, the number fillPair uses to work out how many hours it
  // writes.
  benchmark::RegisterBenchmark("pair/fill-hour/40x20", fillPair)
      ->Iterations(kFillIterations)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair/write-hour/40x5", writePair)
      ->Iterations(kFillIterations)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("size/year-of-heavy-use", yearSize)->Iterations(1)->Repetitions(1)->Unit(
      benchmark::kSecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
