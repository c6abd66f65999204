// The archive of a user's history: what the add-in's aggregates held, kept
// past the seven days the add-in keeps them.
//
// Rows per hour, day and month of the local clock: the user's totals, each
// application's, and each application's per zone, with the bytes each way
// and the connections. An hour holds the aggregates the add-in stamped in
// it (a merge stamps its rows with its window's last millisecond, so an
// hour's bytes flowed in the window that merge closed); a day and a month
// hold the hours in them. Only periods with rows have rows: a period
// without is a gap (nothing was recorded), never zeros. Each row counts
// the hours that contributed to it.
//
// Hours are kept for `keepHoursDays` days, days for `keepDaysDays`, months
// for `keepMonths` months (0: without end); each length is a setting of the
// archive itself.
//
// The archive lives in a host store ("archive.dat", stores/host_store.h) or,
// where none may be had, in memory for one command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/calendar_periods.h"
#include "stores/host_store.h"

namespace netflowhost {

inline constexpr int kArchiveVersion = 1;

// The store's schema, with the steps from every older version.
StoreSchema archiveSchema();

struct Traffic {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t connections = 0;
  bool operator==(const Traffic& o) const {
    return sent == o.sent && received == o.received && connections == o.connections;
  }
};

// What the add-in's aggregates stamped in one hour hold.
struct HourFigures {
  uint64_t start = 0;                       // the hour's local edge
  std::map<std::string, Traffic> apps;      // by application id
  std::map<std::pair<std::string, std::string>, Traffic> zones;  // by (application, zone)
};

// One archived period of one series (the user's, or one application's).
struct PeriodRow {
  uint64_t start = 0;
  Traffic traffic;
  uint64_t hours = 0;  // hours with rows in it
};

struct ArchiveSettings {
  uint64_t keepHoursDays = 90;
  uint64_t keepDaysDays = 730;
  uint64_t keepMonths = 0;  // 0: without end
};

// The shortest lengths: hours outlive the add-in's seven days, days the
// hours, months the days.
inline constexpr uint64_t kFewestHourDays = 8;

class Archive {
 public:
  // The archive store of `userId` beside `databaseFile`.
  static std::unique_ptr<Archive> inStore(std::unique_ptr<HostStore> store);
  // An archive in memory, for a command that may not keep one.
  static std::unique_ptr<Archive> inMemory();
  ~Archive();

  // Null for an archive in memory.
  HostStore* store() { return store_.get(); }

  ArchiveSettings settings();
  // UsageError-free: false with `why` when the lengths do not nest.
  static bool checkSettings(const ArchiveSettings& settings, std::string& why);
  void setSettings(const ArchiveSettings& settings);

  // Every hour before this is settled: no aggregate can come for it any
  // more, or the add-in no longer holds it. Hours from here on are read
  // again at each fill.
  uint64_t settledBefore();

  // Every aggregate stamped before this was seen by a fill: an hour that
  // holds no newer one is as the archive has it.
  uint64_t readThrough();

  // Replaces the archived rows of each hour given and moves the days and
  // months by the difference. Left as they are: hours before
  // `settledBefore` as it stands inside the write (another process may have
  // settled them since they were read), and hours before `keepHeldBefore`
  // that the archive holds rows of (their source may be gone). Then moves
  // the settled line to `settled` (never back) and drops what the settings
  // no longer keep, as of `now`. All in one transaction.
  struct Applied {
    uint64_t hoursWritten = 0;
    uint64_t hoursKept = 0;
  };
  // `readThrough` (never moved back) is what the fill saw.
  Applied apply(const std::vector<HourFigures>& hours, uint64_t settled, uint64_t keepHeldBefore, uint64_t now,
                uint64_t readThrough = 0);

  // The archived periods of `kind` (Hour, Day, Month) in [from, to) of the
  // user (`appId` empty) or one application, oldest first. Years are added
  // up from months by the caller.
  std::vector<PeriodRow> periods(PeriodKind kind, const std::string& appId, uint64_t from, uint64_t to);
  // One application's periods per zone, oldest first within each zone.
  std::map<std::string, std::vector<PeriodRow>> zonePeriods(PeriodKind kind, const std::string& appId, uint64_t from,
                                                             uint64_t to);
  // The applications with rows of `kind` in [from, to).
  std::vector<std::string> applications(PeriodKind kind, uint64_t from, uint64_t to);
  // The oldest and newest hour, day and month the archive holds.
  struct Span {
    std::optional<uint64_t> first;
    std::optional<uint64_t> last;
    uint64_t rows = 0;
  };
  Span span(PeriodKind kind);

 private:
  Archive() = default;
  template <class Work>
  auto write(Work&& work) -> decltype(work(std::declval<StoreSql&>()));
  template <class Work>
  auto read(Work&& work) -> decltype(work(std::declval<StoreSql&>()));

  std::unique_ptr<HostStore> store_;
  sqlite3* memory_ = nullptr;
  std::map<std::string, int64_t> names_;  // text ids, read and made inside writes
};

}  // namespace netflowhost
