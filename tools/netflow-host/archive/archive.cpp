/*
 * Keeps a history of network traffic in SQLite as hour, day and month rows, for the user as a
 * whole, for each application and for each application per zone. Archive::apply takes fresh hour
 * figures, compares each hour with the rows held for it, and moves the hour, its day and its month
 * by the difference. Days and months are therefore never summed up again from hours, and they stay
 * right after their hours have been dropped. That rests on a line in time, stored with the data,
 * below which an hour is no longer accepted. Each piece of work runs through write or read, either
 * on a HostStore or on a private in-memory database with the same tables.
 */
#include "archive/archive.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "sqlite/error.h"

namespace netflowhost {

namespace {

// Tier numbers in the table.
constexpr int64_t kHourTier = 0;
// The tier numbers are stored in every row, so changing one would make existing rows count as
// another kind of period.
constexpr int64_t kDayTier = 1;
constexpr int64_t kMonthTier = 2;
// Kinds of text in `name`.
constexpr int64_t kAppName = 1;
constexpr int64_t kZoneName = 2;
// The series id of the user's own totals, and the zone id of an
// application's totals over every zone.
constexpr int64_t kWholeUser = 0;
// SQLite numbers an INTEGER PRIMARY KEY from 1 when no id is given, so 0 never meets an id that
// Names makes.
constexpr int64_t kEveryZone = 0;
constexpr uint64_t kDayMs = 86400000;

int64_t tierOf(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::Hour: return kHourTier;
    case PeriodKind::Day: return kDayTier;
    default: return kMonthTier;
  }
}

// Byte counts are unsigned 64-bit; the table keeps their bit patterns.
int64_t stored(uint64_t v) { return static_cast<int64_t>(v); }
// An upper bound of a range: no stored start lies above the signed top.
int64_t storedBound(uint64_t v) { return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v); }
// Undoes stored: 18446744073709551615 is kept as -1 and comes back unchanged. Because such a value
// sorts below zero in SQL, the sums are made here in unsigned arithmetic, and range bounds go
// through storedBound. An end of UINT64_MAX thus becomes INT64_MAX; as -1 it would match no row.
uint64_t loaded(int64_t v) { return static_cast<uint64_t>(v); }

// Three tables by the series they hold, each ordered by time first, so
// that one hour's rows, and the day's and month's they move, lie together:
// the user's totals, each application's, each application's per zone.
// tier: 0 hours, 1 days, 2 months; start: the period's first millisecond.
void createVersion1(StoreSql& sql) {
  // The hours column counts the hours that hold the series: 1 in an hour row, up to the number of
  // hours in the period for a day or month. UNIQUE (kind, text) lets an application and a zone
  // share the same text under two ids. WITHOUT ROWID stores the rows in the order of their primary
  // key.
  sql.exec(
      "CREATE TABLE name (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, text TEXT NOT NULL, UNIQUE (kind, text));"
      "CREATE TABLE total (tier INTEGER NOT NULL, start INTEGER NOT NULL, sent INTEGER NOT NULL, "
      "received INTEGER NOT NULL, connections INTEGER NOT NULL, hours INTEGER NOT NULL, "
      "PRIMARY KEY (tier, start)) WITHOUT ROWID;"
      "CREATE TABLE app_period (tier INTEGER NOT NULL, start INTEGER NOT NULL, app INTEGER NOT NULL, "
      "sent INTEGER NOT NULL, received INTEGER NOT NULL, connections INTEGER NOT NULL, hours INTEGER NOT NULL, "
      "PRIMARY KEY (tier, start, app)) WITHOUT ROWID;"
      "CREATE TABLE zone_period (tier INTEGER NOT NULL, start INTEGER NOT NULL, app INTEGER NOT NULL, "
      "zone INTEGER NOT NULL, sent INTEGER NOT NULL, received INTEGER NOT NULL, connections INTEGER NOT NULL, "
      "hours INTEGER NOT NULL, PRIMARY KEY (tier, start, app, zone)) WITHOUT ROWID;"
      "CREATE TABLE setting (name TEXT PRIMARY KEY, value INTEGER NOT NULL);");
}

// The setting table holds the lengths the user chooses as well as the marks apply keeps for
// itself, such as settled_before. A name never stored gives the fallback.
int64_t settingValue(StoreSql& sql, const std::string& name, int64_t fallback) {
  sqlite::statement st = sql.prepare("SELECT value FROM setting WHERE name = ?");
  st.bind(1, name);
  return st.step() ? st.column_int64(0) : fallback;
}

void setSetting(StoreSql& sql, const std::string& name, int64_t value) {
  sqlite::statement st = sql.prepare("INSERT OR REPLACE INTO setting (name, value) VALUES (?, ?)");
  st.bind(1, name);
  st.bind(2, value);
  st.run();
}

// Looks a text up without adding it, so the queries that use it write nothing. No value means the
// archive has never seen the text.
std::optional<int64_t> nameId(StoreSql& sql, int64_t kind, const std::string& text) {
  sqlite::statement st = sql.prepare("SELECT id FROM name WHERE kind = ? AND text = ?");
  st.bind(1, kind);
  st.bind(2, text);
  if (st.step()) return st.column_int64(0);
  return std::nullopt;
}

// Ids of application and zone texts, made where missing, for one write.
class Names {
 public:
  explicit Names(StoreSql& sql)
      : sql_(sql),
        find_(sql.prepare("SELECT id FROM name WHERE kind = ? AND text = ?")),
        make_(sql.prepare("INSERT INTO name (kind, text) VALUES (?, ?)")) {}
  // Looks in the map first, then in the table, and inserts only when both lack the text, so each
  // text costs at most one lookup per write.
  int64_t id(int64_t kind, const std::string& text) {
    auto it = ids_.find({kind, text});
    if (it != ids_.end()) return it->second;
    // SQLite refuses to bind to a statement that has been stepped and not reset, and the last call
    // left this one stepped.
    find_.reset();
    find_.bind(1, kind);
    find_.bind(2, text);
    int64_t id = 0;
    if (find_.step()) {
      id = find_.column_int64(0);
    } else {
      make_.reset();
      make_.bind(1, kind);
      make_.bind(2, text);
      make_.run();
      // The id column is an alias of the rowid, so this is the new name's id. It has to be read
      // before anything else is inserted on this connection.
      id = sqlite3_last_insert_rowid(sql_.handle());
    }
    ids_.emplace(std::make_pair(kind, text), id);
    return id;
  }

 private:
  StoreSql& sql_;
  sqlite::statement find_, make_;
  // Lives only as long as the write it was made in. After a rollback the inserted names are gone,
  // so ids kept for longer could point at nothing.
  std::map<std::pair<int64_t, std::string>, int64_t> ids_;
};

// (app, zone) ids -> traffic.
using Series = std::map<std::pair<int64_t, int64_t>, Traffic>;

// Turns one hour's figures into the keys the tables use. The user's total is the sum over
// applications alone; adding the zones would count the same traffic again.
Series seriesOf(const HourFigures& hour, Names& names) {
  Series out;
  // The reference stays valid while entries are added below, because inserting into a std::map
  // does not move the others.
  Traffic& user = out[{kWholeUser, kEveryZone}];
  for (const auto& [app, t] : hour.apps) {
    out[{names.id(kAppName, app), kEveryZone}] = t;
    user.sent += t.sent;
    user.received += t.received;
    user.connections += t.connections;
  }
  for (const auto& [key, t] : hour.zones) {
    out[{names.id(kAppName, key.first), names.id(kZoneName, key.second)}] = t;
  }
  // An hour without any traffic must give no series at all. Otherwise the zero entry made for the
  // user would be stored, and the hour would count as held.
  if (hour.apps.empty() && hour.zones.empty()) out.clear();
  return out;
}

// The statements one write moves rows with, prepared once for it: one set
// per table.
class RowMover {
 public:
  // Index t picks the table, and the four arrays must agree on it: 0 is keyed by period only, 1
  // adds the application, 2 adds application and zone. The put statement for 2 therefore has eight
  // parameters, four keys and then four figures.
  explicit RowMover(StoreSql& sql) {
    // The series' columns beyond tier and start, as each table keys them.
    const char* keys[] = {"", " AND app = ?", " AND app = ? AND zone = ?"};
    const char* names[] = {"total", "app_period", "zone_period"};
    const char* columns[] = {"", ", app", ", app, zone"};
    const char* marks[] = {"", ", ?", ", ?, ?"};
    for (int t = 0; t < 3; ++t) {
      const std::string table = names[t];
      tables_[t].get = std::make_unique<sqlite::statement>(sql.prepare(
          "SELECT sent, received, connections, hours FROM " + table + " WHERE tier = ? AND start = ?" + keys[t]));
      tables_[t].put = std::make_unique<sqlite::statement>(
          sql.prepare("INSERT OR REPLACE INTO " + table + " (tier, start" + columns[t] +
                      ", sent, received, connections, hours) VALUES (?, ?" + marks[t] + ", ?, ?, ?, ?)"));
      tables_[t].del = std::make_unique<sqlite::statement>(
          sql.prepare("DELETE FROM " + table + " WHERE tier = ? AND start = ?" + keys[t]));
    }
    // Reads the hour from all three tables at once, with literal zeros where a table has no
    // application or zone, so each row already carries its Series key. ?1 stands for the same
    // start in all three places and is bound once.
    hour_ = std::make_unique<sqlite::statement>(sql.prepare(
        "SELECT 0, 0, sent, received, connections FROM total WHERE tier = 0 AND start = ?1 UNION ALL "
        "SELECT app, 0, sent, received, connections FROM app_period WHERE tier = 0 AND start = ?1 UNION ALL "
        "SELECT app, zone, sent, received, connections FROM zone_period WHERE tier = 0 AND start = ?1"));
  }

  // An empty result means that the archive holds nothing for this hour, which apply relies on.
  Series storedHour(uint64_t start) {
    Series out;
    hour_->reset();
    hour_->bind(1, stored(start));
    while (hour_->step()) {
      out[{hour_->column_int64(0), hour_->column_int64(1)}] =
          Traffic{loaded(hour_->column_int64(2)), loaded(hour_->column_int64(3)), loaded(hour_->column_int64(4))};
    }
    return out;
  }

  // Moves one hour's, day's or month's row of one series by what an hour
  // changed: `before` leaves, `after` comes; the hour count follows whether
  // the hour had rows of that series before and after.
  void move(int64_t tier, uint64_t start, std::pair<int64_t, int64_t> series, const std::optional<Traffic>& before,
            const std::optional<Traffic>& after) {
    // Series (0, 0) goes to total, (5, 0) to app_period and (5, 3) to zone_period.
    Statements& st = tables_[series.first == kWholeUser ? 0 : series.second == kEveryZone ? 1 : 2];
    // The number of key parameters, 2 to 4. The figures of the put statement follow straight after
    // them, so for a zone row they are parameters 5 to 8.
    const int keyed = bindKey(*st.get, tier, start, series);
    Traffic t;
    int64_t hours = 0;
    if (st.get->step()) {
      t = Traffic{loaded(st.get->column_int64(0)), loaded(st.get->column_int64(1)), loaded(st.get->column_int64(2))};
      hours = st.get->column_int64(3);
    }
    // Ends the read of this row before the same row is replaced or deleted below.
    st.get->reset();
    // Takes out exactly what this hour put in earlier. If a day has sent 100, of which 30 came
    // from this hour, and the hour is now 50, the day becomes 100 - 30 + 50 = 120, and its hour
    // count goes down by one and up again.
    if (before) {
      t.sent -= before->sent;
      t.received -= before->received;
      t.connections -= before->connections;
      --hours;
    }
    if (after) {
      t.sent += after->sent;
      t.received += after->received;
      t.connections += after->connections;
      ++hours;
    }
    // No hour holds the series in this period any more, so the row goes instead of staying behind
    // with zeros.
    if (hours <= 0) {
      bindKey(*st.del, tier, start, series);
      st.del->run();
      st.del->reset();
      return;
    }
    bindKey(*st.put, tier, start, series);
    st.put->bind(keyed + 1, stored(t.sent));
    st.put->bind(keyed + 2, stored(t.received));
    st.put->bind(keyed + 3, stored(t.connections));
    st.put->bind(keyed + 4, hours);
    st.put->run();
    st.put->reset();
  }

 private:
  struct Statements {
    std::unique_ptr<sqlite::statement> get, put, del;
  };
  // Binds tier, start and the series' own columns; the number bound.
  static int bindKey(sqlite::statement& st, int64_t tier, uint64_t start, std::pair<int64_t, int64_t> series) {
    // Tier, start, application and zone have the same positions in the get, del and put
    // statements, so one function serves all three. It stops early for series whose table lacks
    // the later columns.
    st.bind(1, tier);
    st.bind(2, stored(start));
    if (series.first == kWholeUser) return 2;
    st.bind(3, series.first);
    if (series.second == kEveryZone) return 3;
    st.bind(4, series.second);
    return 4;
  }

  Statements tables_[3];
  std::unique_ptr<sqlite::statement> hour_;
};

// Goes through the series found before, after or both, so one that vanished from the hour is taken
// out and a new one is added. The before side must be what the hour rows hold now, or days and
// months would drift away from their hours.
void replaceHour(RowMover& rows, uint64_t start, const Series& before, const Series& after) {
  const uint64_t day = periodStart(PeriodKind::Day, start);
  const uint64_t month = periodStart(PeriodKind::Month, start);
  std::set<std::pair<int64_t, int64_t>> keys;
  for (const auto& [k, t] : before) keys.insert(k);
  for (const auto& [k, t] : after) keys.insert(k);
  for (const auto& key : keys) {
    const auto b = before.find(key);
    const auto a = after.find(key);
    const std::optional<Traffic> was = b == before.end() ? std::nullopt : std::optional<Traffic>(b->second);
    const std::optional<Traffic> now = a == after.end() ? std::nullopt : std::optional<Traffic>(a->second);
    // Applying the same figures again writes nothing.
    if (was && now && *was == *now) continue;
    rows.move(kHourTier, start, key, was, now);
    rows.move(kDayTier, day, key, was, now);
    rows.move(kMonthTier, month, key, was, now);
  }
}

// Expects the columns in the order start, sent, received, connections, hours.
std::vector<PeriodRow> readRows(sqlite::statement& st) {
  std::vector<PeriodRow> rows;
  while (st.step()) {
    rows.push_back(PeriodRow{loaded(st.column_int64(0)),
                             Traffic{loaded(st.column_int64(1)), loaded(st.column_int64(2)), loaded(st.column_int64(3))},
                             loaded(st.column_int64(4))});
  }
  return rows;
}

// The first month of the months kept, `months` before the one of `now`.
uint64_t monthsBack(uint64_t now, uint64_t months) {
  // One millisecond before a month's start lies in the month before it, so each round steps back a
  // whole month whatever its length. From a time in March, two rounds give the start of January.
  // The test for 0 keeps the subtraction from wrapping round.
  uint64_t start = periodStart(PeriodKind::Month, now);
  for (uint64_t i = 0; i < months && start > 0; ++i) start = periodStart(PeriodKind::Month, start - 1);
  return start;
}

}  // namespace

// Hands over the same createVersion1 that inMemory calls, so both kinds of archive have equal
// tables.
StoreSchema archiveSchema() {
  StoreSchema schema;
  schema.name = "archive";
  schema.version = kArchiveVersion;
  schema.create = createVersion1;
  return schema;
}

std::unique_ptr<Archive> Archive::inStore(std::unique_ptr<HostStore> store) {
  std::unique_ptr<Archive> archive(new Archive());
  archive->store_ = std::move(store);
  return archive;
}

std::unique_ptr<Archive> Archive::inMemory() {
  std::unique_ptr<Archive> archive(new Archive());
  const int rc = sqlite3_open_v2(":memory:", &archive->memory_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The archive already owns the handle here, so its destructor closes it after a failed open too.
  if (rc != SQLITE_OK) sqlite::raise(archive->memory_, rc);
  StoreSql sql(archive->memory_);
  createVersion1(sql);
  return archive;
}

Archive::~Archive() {
  // Unlike sqlite3_close, the v2 call accepts statements that are still unfinished and frees the
  // connection when the last of them ends.
  if (memory_) sqlite3_close_v2(memory_);
}

// Runs the work as one transaction. With a HostStore that is left to the store; in memory,
// whatever the work or the commit throws leads to a rollback and is passed on, so the work is kept
// whole or not at all.
template <class Work>
auto Archive::write(Work&& work) -> decltype(work(std::declval<StoreSql&>())) {
  if (store_) return store_->write(std::forward<Work>(work));
  StoreSql sql(memory_);
  sql.exec("BEGIN");
  try {
    // A void result cannot be held in a variable while the commit runs, hence the two branches.
    if constexpr (std::is_void_v<decltype(work(sql))>) {
      work(sql);
      sql.exec("COMMIT");
    } else {
      auto result = work(sql);
      sql.exec("COMMIT");
      return result;
    }
  } catch (...) {
    // Called directly with its result ignored, so that a failing rollback cannot take the place of
    // the first exception.
    sqlite3_exec(memory_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

template <class Work>
auto Archive::read(Work&& work) -> decltype(work(std::declval<StoreSql&>())) {
  if (store_) return store_->read(std::forward<Work>(work));
  StoreSql sql(memory_);
  return work(sql);
}

ArchiveSettings Archive::settings() {
  // Settings never stored keep the values a new ArchiveSettings starts with. One read covers all
  // three.
  return read([](StoreSql& sql) {
    ArchiveSettings s;
    s.keepHoursDays = static_cast<uint64_t>(settingValue(sql, "keep_hours_days", static_cast<int64_t>(s.keepHoursDays)));
    s.keepDaysDays = static_cast<uint64_t>(settingValue(sql, "keep_days_days", static_cast<int64_t>(s.keepDaysDays)));
    s.keepMonths = static_cast<uint64_t>(settingValue(sql, "keep_months", static_cast<int64_t>(s.keepMonths)));
    return s;
  });
}

// Fills why with the first rule broken, in the order tested, and leaves it alone when the settings
// pass.
bool Archive::checkSettings(const ArchiveSettings& s, std::string& why) {
  constexpr uint64_t kMost = 100000;  // days or months: longer than any history
  if (s.keepHoursDays < kFewestHourDays) {
    why = "hours are kept at least " + std::to_string(kFewestHourDays) + " days (the add-in keeps seven)";
  } else if (s.keepDaysDays < s.keepHoursDays) {
    why = "days are kept at least as long as hours (" + std::to_string(s.keepHoursDays) + " days)";
  } else if (s.keepMonths != 0 && s.keepMonths * 31 < s.keepDaysDays) {
    // A month counts as 31 days here, so 730 days need at least 24 months: 23 * 31 = 713 is too
    // few and 24 * 31 = 744 is enough.
    why = "months are kept at least as long as days (" + std::to_string(s.keepDaysDays) + " days), or 0 for ever";
  } else if (s.keepHoursDays > kMost || s.keepDaysDays > kMost || s.keepMonths > kMost) {
    // A month count so large that the product above wraps round is also above this limit, so it is
    // refused on one ground or the other.
    why = "no length above " + std::to_string(kMost);
  } else {
    return true;
  }
  return false;
}

// Stores the values as given; checkSettings is a separate call. Nothing is dropped here, as the
// next apply is what acts on the new lengths.
void Archive::setSettings(const ArchiveSettings& s) {
  write([&](StoreSql& sql) {
    setSetting(sql, "keep_hours_days", static_cast<int64_t>(s.keepHoursDays));
    setSetting(sql, "keep_days_days", static_cast<int64_t>(s.keepDaysDays));
    setSetting(sql, "keep_months", static_cast<int64_t>(s.keepMonths));
  });
}

// Hours that start before this time are no longer changed by apply. It is 0 until apply has set
// it.
uint64_t Archive::settledBefore() {
  return read([](StoreSql& sql) { return loaded(settingValue(sql, "settled_before", 0)); });
}

uint64_t Archive::readThrough() {
  return read([](StoreSql& sql) { return loaded(settingValue(sql, "read_through", 0)); });
}

Archive::Applied Archive::apply(const std::vector<HourFigures>& hours, uint64_t settled, uint64_t keepHeldBefore,
                                uint64_t now, uint64_t readThrough) {
  // The hours, the line and the dropping share one transaction. If the rows were kept without the
  // line, an hour could later be added to its day a second time.
  return write([&](StoreSql& sql) {
    Applied applied;
    const uint64_t line = loaded(settingValue(sql, "settled_before", 0));
    Names names(sql);
    RowMover rows(sql);
    for (const HourFigures& hour : hours) {
      if (hour.start < line) {
        ++applied.hoursKept;
        continue;
      }
      const Series held = rows.storedHour(hour.start);
      // Below keepHeldBefore an hour the archive already has stays as it is, while one it lacks is
      // still taken in.
      if (hour.start < keepHeldBefore && !held.empty()) {
        ++applied.hoursKept;
        continue;
      }
      // Figures without traffic give an empty series, which removes the held rows and takes them
      // out of the day and month.
      replaceHour(rows, hour.start, held, seriesOf(hour, names));
      ++applied.hoursWritten;
    }
    const ArchiveSettings s{loaded(settingValue(sql, "keep_hours_days", 90)),
                            loaded(settingValue(sql, "keep_days_days", 730)),
                            loaded(settingValue(sql, "keep_months", 0))};
    // Hours older than the hours kept are settled whatever the add-in holds:
    // their days and months must never take them twice.
    const uint64_t hoursFrom = now > s.keepHoursDays * kDayMs ? periodStart(PeriodKind::Hour, now - s.keepHoursDays * kDayMs) : 0;
    // The line only ever moves forward. As it reaches at least hoursFrom, every hour row dropped
    // below lies under it, and such an hour cannot return as if it were new.
    const uint64_t newLine = std::max({line, settled, hoursFrom});
    if (newLine != line) setSetting(sql, "settled_before", stored(newLine));
    if (readThrough > loaded(settingValue(sql, "read_through", 0))) setSetting(sql, "read_through", stored(readThrough));
    // What the settings no longer keep goes, a day's worth of hours or a
    // month's worth of days and months at a time.
    auto drop = [&](const char* setting, int64_t tier, uint64_t before, uint64_t step) {
      // The mark remembers how far the last deletion went, and 0 means there has been none. With a
      // mark at the start of day 100 and a step of one day, nothing is deleted until the bound
      // reaches day 101, so rows can outstay their setting by up to a step.
      const uint64_t last = loaded(settingValue(sql, setting, 0));
      if (before < last + step && last != 0) return;
      for (const char* table : {"total", "app_period", "zone_period"}) {
        sqlite::statement st = sql.prepare(std::string("DELETE FROM ") + table + " WHERE tier = ? AND start < ?");
        st.bind(1, tier);
        st.bind(2, stored(before));
        st.run();
      }
      // A bound of 0 is stored as 1, so that the first pass is not taken for one that never ran.
      setSetting(sql, setting, stored(before == 0 ? 1 : before));
    };
    drop("dropped_hours_before", kHourTier, hoursFrom, kDayMs);
    const uint64_t daysFrom = now > s.keepDaysDays * kDayMs ? periodStart(PeriodKind::Day, now - s.keepDaysDays * kDayMs) : 0;
    // No month is shorter than 28 days, so for the month rows this step lets every new month start
    // through.
    drop("dropped_days_before", kDayTier, daysFrom, 28 * kDayMs);
    // A length of 0 keeps months for ever.
    if (s.keepMonths > 0) drop("dropped_months_before", kMonthTier, monthsBack(now, s.keepMonths), 28 * kDayMs);
    return applied;
  });
}

// Returns the rows from from up to but not including to, in order of time. An empty appId asks for
// the user's totals, and an unknown application gives no rows. Periods without traffic are absent,
// not zero.
std::vector<PeriodRow> Archive::periods(PeriodKind kind, const std::string& appId, uint64_t from, uint64_t to) {
  return read([&](StoreSql& sql) {
    if (appId.empty()) {
      sqlite::statement st = sql.prepare(
          "SELECT start, sent, received, connections, hours FROM total WHERE tier = ? AND start >= ? AND start < ? "
          "ORDER BY start");
      st.bind(1, tierOf(kind));
      st.bind(2, storedBound(from));
      st.bind(3, storedBound(to));
      return readRows(st);
    }
    const std::optional<int64_t> app = nameId(sql, kAppName, appId);
    if (!app) return std::vector<PeriodRow>();
    sqlite::statement st = sql.prepare(
        "SELECT start, sent, received, connections, hours FROM app_period WHERE tier = ? AND start >= ? "
        "AND start < ? AND app = ? ORDER BY start");
    st.bind(1, tierOf(kind));
    st.bind(2, storedBound(from));
    st.bind(3, storedBound(to));
    st.bind(4, *app);
    return readRows(st);
  });
}

// An empty appId has no special meaning here, unlike in periods. The map is ordered by zone text,
// and each zone's rows by start, which the query's ordering provides.
std::map<std::string, std::vector<PeriodRow>> Archive::zonePeriods(PeriodKind kind, const std::string& appId,
                                                                    uint64_t from, uint64_t to) {
  return read([&](StoreSql& sql) {
    std::map<std::string, std::vector<PeriodRow>> out;
    const std::optional<int64_t> app = nameId(sql, kAppName, appId);
    if (!app) return out;
    sqlite::statement st = sql.prepare(
        "SELECT z.text, p.start, p.sent, p.received, p.connections, p.hours FROM zone_period p JOIN name z ON "
        "z.id = p.zone WHERE p.tier = ? AND p.start >= ? AND p.start < ? AND p.app = ? ORDER BY p.zone, p.start");
    st.bind(1, tierOf(kind));
    st.bind(2, storedBound(from));
    st.bind(3, storedBound(to));
    st.bind(4, *app);
    while (st.step()) {
      out[st.column_text(0)].push_back(
          PeriodRow{loaded(st.column_int64(1)),
                    Traffic{loaded(st.column_int64(2)), loaded(st.column_int64(3)), loaded(st.column_int64(4))},
                    loaded(st.column_int64(5))});
    }
    return out;
  });
}

std::vector<std::string> Archive::applications(PeriodKind kind, uint64_t from, uint64_t to) {
  return read([&](StoreSql& sql) {
    // An application has one row for each period it was active in, so DISTINCT is needed to name
    // it once.
    sqlite::statement st = sql.prepare(
        "SELECT DISTINCT n.text FROM app_period p JOIN name n ON n.id = p.app WHERE p.tier = ? AND p.start >= ? "
        "AND p.start < ? ORDER BY n.text");
    st.bind(1, tierOf(kind));
    st.bind(2, storedBound(from));
    st.bind(3, storedBound(to));
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.column_text(0));
    return out;
  });
}

Archive::Span Archive::span(PeriodKind kind) {
  return read([&](StoreSql& sql) {
    Span out;
    // The total table is enough, because every hour held has a row for the user in it, with one
    // row for each period.
    sqlite::statement st = sql.prepare(
        "SELECT min(start), max(start), count(*) FROM total WHERE tier = ?");
    st.bind(1, tierOf(kind));
    // Without rows, min and max still return one row of NULLs, so the null test is what leaves the
    // Span as it was made.
    if (st.step() && !st.is_null(0)) {
      out.first = loaded(st.column_int64(0));
      out.last = loaded(st.column_int64(1));
      out.rows = loaded(st.column_int64(2));
    }
    return out;
  });
}

}  // namespace netflowhost
