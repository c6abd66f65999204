#include "storage/network_action_db.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "storage/database_location.h"
#include "ym/clock.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {

using sqlite::c;
using sqlite::distinct;
using sqlite::limit;
using sqlite::offset;
using sqlite::order_by;
using sqlite::where;

namespace {

// The turns of one lock name, shared by every database object of this
// process that opens that file.
std::recursive_mutex* turnsFor(const ym::wstring& lockName) {
  static std::mutex guard;
  static auto* byName = new std::map<ym::wstring, std::unique_ptr<std::recursive_mutex>>;
  std::lock_guard<std::mutex> hold(guard);
  auto& turns = (*byName)[lockName];
  if (!turns) turns = std::make_unique<std::recursive_mutex>();
  return turns.get();
}

// The frame of every operation: the process's turn where the database
// takes turns, then the lock, both for its whole duration (released on every
// way out), the lazy open, and `body` only when the connection is open;
// otherwise `notOpen` is the result. Without the lock nothing touches the
// file: the failure is logged and raised as a database error is.
template <class Result, class Body>
Result underLock(NetworkActionDB& db, Result notOpen, Body&& body) {
  if (!db.openable()) return notOpen;
  db.prepare_open();  // any key derivation happens here, before the lock
  std::unique_lock<std::recursive_mutex> turn;
  if (std::recursive_mutex* turns = db.turns()) turn = std::unique_lock<std::recursive_mutex>(*turns);
  Ym::IPLockGuard guard(db.lock);
  Storage& storage = db.get_storage();
  // A reader's connection lives for this operation only, and closes under
  // the lock like every use of the file.
  std::optional<sqlite::connection_ref> forThisOperation;
  if (db.opens_per_operation()) {
    forThisOperation.emplace(storage);
    db.keep_if_sharing_log();
  }
  if (storage.retain_count() <= 0) return notOpen;
  return body(storage);
}

template <class Body>
void underLock(NetworkActionDB& db, Body&& body) {
  underLock(db, true, [&](Storage& storage) {
    body(storage);
    return true;
  });
}

// Inserts every row in one transaction: all of them or none.
template <class Row>
void insertAll(NetworkActionDB& db, const std::vector<Row>& rows) {
  underLock(db, [&](Storage& storage) {
    auto transaction = storage.transaction_guard();
    for (const Row& row : rows) storage.insert(row);
    transaction.commit();
  });
}

// A text bound for one step of `st`: the caller's string outlives it.
void bindText(sqlite::statement& st, int index, const std::string& text) {
  const int rc = sqlite3_bind_text(st.handle(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) sqlite::raise(sqlite3_db_handle(st.handle()), rc);
}

// Integers as the mapping binds them: signed 64-bit, unsigned keep their bits.
void bindInteger(sqlite::statement& st, int index, uint64_t value) {
  const int rc = sqlite3_bind_int64(st.handle(), index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) sqlite::raise(sqlite3_db_handle(st.handle()), rc);
}

// The statements of one table's upsert. `find` gives the id of the rows
// whose key columns (?1, ?2, ?3) equal a record's, the first one first;
// `refresh` sets the timestamp (?1) of the row with id ?2 and nothing else
// (its other columns already hold what the record has); `insert` adds the
// record (the table's own insert).
struct UpsertSql {
  const char* find;
  const char* refresh;
};

constexpr UpsertSql kPortUpsert{
    "SELECT id FROM app_port_note WHERE appid = ?1 AND domain = ?2 AND port = ?3 LIMIT 1",
    "UPDATE app_port_note SET timestamp = ?1 WHERE id = ?2"};
constexpr UpsertSql kZoneUpsert{
    "SELECT id FROM domain_zone_note WHERE appid = ?1 AND domain = ?2 AND zone = ?3 LIMIT 1",
    "UPDATE domain_zone_note SET timestamp = ?1 WHERE id = ?2"};

// The first row whose key columns equal `row`'s gets `row`'s timestamp;
// without one, `row` is inserted. One transaction for the whole list, each
// statement prepared once for it. `bindKey(find, row)` binds the three key
// columns.
template <class Row, class BindKey>
void upsertAll(NetworkActionDB& db, const std::vector<Row>& rows, const UpsertSql& sql, BindKey bindKey) {
  underLock(db, [&](Storage& storage) {
    auto transaction = storage.transaction_guard();
    sqlite::connection_ref con(storage);
    sqlite::statement find = storage.prepare(con.get(), sql.find);
    sqlite::statement refresh = storage.prepare(con.get(), sql.refresh);
    for (const Row& row : rows) {
      bindKey(find, row);
      const bool found = find.step();
      const uint64_t id = found ? static_cast<uint64_t>(find.column_int64(0)) : 0;
      find.reset();
      if (!found) {
        storage.insert(row);
        continue;
      }
      bindInteger(refresh, 1, row.timestamp);
      bindInteger(refresh, 2, id);
      refresh.run();
      refresh.reset();
    }
    transaction.commit();
  });
}

// Times are stored as SQLite's signed 64-bit integers. A bound past the
// signed range (an open end such as UINT64_MAX) would otherwise be bound as
// a negative number and match nothing; no stored time comes near it.
uint64_t timeBound(uint64_t t) {
  return std::min<uint64_t>(t, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

template <class Row>
auto inRange(uint64_t start, uint64_t end) {
  return c(&Row::timestamp) >= timeBound(start) && c(&Row::timestamp) < timeBound(end);
}

template <class Row>
auto stampedBefore(uint64_t cutoff) {
  return c(&Row::timestamp) < timeBound(cutoff);
}

std::string joinPorts(const std::vector<uint16_t>& ports) {
  std::string text;
  for (uint16_t port : ports) {
    if (!text.empty()) text += "/";
    text += std::to_string(port);
  }
  return text;
}

// SQL SUM arrives as a double; out-of-range values are clamped rather than
// converted with undefined behaviour.
uint64_t truncateSum(double sum) {
  if (!(sum > 0)) return 0;
  if (sum >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(sum);
}

// How many rows the next step of a stepwise pass takes: the rate of the
// step before, scaled to the time a step aims at, within bounds. The first
// step takes a modest number, so a slow machine is never held long.
class StepRows {
 public:
  int64_t rows() const { return rows_; }
  // Starts timing a step of rows() rows.
  void begin() { began_ = std::chrono::steady_clock::now(); }
  // The step begun last has ended.
  void end() {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began_).count();
    const double scaled = ms > 0 ? static_cast<double>(rows_) * kDetailStepMs / ms : double(kDetailStepMostRows);
    // At most doubling per step, so one fast step does not overshoot.
    const double next = std::min(scaled, 2.0 * static_cast<double>(rows_));
    rows_ = std::clamp(static_cast<int64_t>(next), kDetailStepFewestRows, kDetailStepMostRows);
  }

 private:
  int64_t rows_ = kDetailStepFirstRows;
  std::chrono::steady_clock::time_point began_{};
};

// The engine checkpoints its log inside the commit that makes the log long,
// which would put a checkpoint into some steps' holds on top of their
// deletes. For one step's commit this takes the place of that checkpoint
// and only notes the log's length; the checkpoint then runs in a hold of
// its own (checkpointLog), once the log holds kDetailStepCheckpointPages.
// The engine's own checkpoint is back when the step ends, so nothing of
// this outlives the hold.
class LogLengthAtCommit {
 public:
  // The log length at which the engine checkpoints by default.
  static constexpr int kEnginePages = 1000;

  explicit LogLengthAtCommit(sqlite3* db) : db_(db) { sqlite3_wal_hook(db_, &LogLengthAtCommit::noted, this); }
  ~LogLengthAtCommit() { sqlite3_wal_autocheckpoint(db_, kEnginePages); }
  LogLengthAtCommit(const LogLengthAtCommit&) = delete;
  LogLengthAtCommit& operator=(const LogLengthAtCommit&) = delete;
  bool full() const { return frames_ >= kDetailStepCheckpointPages; }

 private:
  static int noted(void* self, sqlite3*, const char*, int frames) {
    static_cast<LogLengthAtCommit*>(self)->frames_ = frames;
    return SQLITE_OK;
  }
  sqlite3* db_;
  int frames_ = 0;
};

// A step of the delete need not be on the disk before the next one starts:
// every row it removes lies below the merged mark, where no reader counts
// it, and what a lost step left behind the next merge removes first. So for
// the hold of one step the connection commits at synchronous=NORMAL, which
// in WAL mode keeps the file whole through a power loss and leaves the
// syncing to the next checkpoint or full commit. Outside WAL mode, or where
// the connection syncs less already, nothing changes. The level in force
// before is back when the step's hold ends (the object must outlive the
// step's transaction: the level cannot change inside one).
class UnsyncedStep {
 public:
  UnsyncedStep(Storage& storage, sqlite3* db) : db_(db) {
    if (!inWalMode(storage)) return;
    sqlite::statement level = storage.prepare(db_, "PRAGMA synchronous");
    if (!level.step() || level.column_int64(0) <= kNormal) return;
    restore_ = level.column_int64(0);
    storage.prepare(db_, "PRAGMA synchronous = " + std::to_string(kNormal)).run();
  }
  ~UnsyncedStep() {
    if (restore_ <= kNormal) return;
    const std::string sql = "PRAGMA synchronous = " + std::to_string(restore_);
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      YM_LOG_AS(ym::log::kError, "ymnetflowaction::NetworkActionDB::deleteNetflowsBeforeInSteps",
                "synchronous level not restored after a delete step");
    }
  }
  UnsyncedStep(const UnsyncedStep&) = delete;
  UnsyncedStep& operator=(const UnsyncedStep&) = delete;

 private:
  static constexpr int64_t kNormal = 1;
  static bool inWalMode(Storage& storage) {
    sqlite::connection_ref con(storage);
    sqlite::statement mode = storage.prepare(con.get(), "PRAGMA journal_mode");
    return mode.step() && mode.column_text(0) == "wal";
  }
  sqlite3* db_;
  int64_t restore_ = 0;
};

// Copies what it can of the log into the database, as the engine's own
// checkpoint after a commit does (readers still on older pages keep them).
void checkpointLog(NetworkActionDB& db) {
  underLock(db, [](Storage& storage) {
    sqlite::connection_ref con(storage);
    sqlite3_wal_checkpoint_v2(con.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  });
}

}  // namespace

std::string connectionKey(const NetflowActionModel& row) {
  return std::to_string(row.link_time) + std::to_string(row.pid) + std::to_string(unsigned{row.prot}) +
         std::to_string(unsigned{row.local_port}) + std::to_string(unsigned{row.remote_port}) + row.local_ip +
         row.remote_ip;
}

namespace {

// Adds one detail row to an application's totals; `connections` collects
// the distinct connection keys whose number becomes the count.
void addToNetflowSummary(const NetflowActionModel& row, NetflowSummary& summary,
                         std::set<std::string>& connections) {
  summary.send_flow += row.send_flow;
  summary.recv_flow += row.recv_flow;
  summary.duration += row.duration;
  connections.insert(connectionKey(row));
}

}  // namespace

NetworkActionDB::NetworkActionDB(const ym::wstring& path, const std::string& key, bool openable,
                                 sqlite::open_mode mode)
    : Base(makeStorage(path), makeDatabaseLockName(path), key, mode), turns_(turnsFor(lock.name())),
      openable_(openable) {
  if (!openable) {
    // Never open: the storage stays closed and every operation sees it so.
    get_storage = [this]() -> Storage& { return storage; };
  }
  YM_LOG_AS(ym::log::kError, "ymnetflowaction::NetworkActionDB::NetworkActionDB", "AppAwareDB path[",
            ym::log::path(path), "]");
}

NetworkActionDB::~NetworkActionDB() = default;

// ---- writes ------------------------------------------------------------------

void NetworkActionDB::insertNetflows(const std::vector<NetflowActionModel>& rows) { insertAll(*this, rows); }

void NetworkActionDB::insertAppActions(const std::vector<AppActionModel>& rows) { insertAll(*this, rows); }

void NetworkActionDB::insertDomainActions(const std::vector<DomainActionModel>& rows) { insertAll(*this, rows); }

void NetworkActionDB::commitMergedWindow(const std::vector<AppActionModel>& appRows,
                                         const std::vector<DomainActionModel>& domainRows, uint64_t detailCutoff) {
  underLock(*this, [&](Storage& storage) {
    auto transaction = storage.transaction_guard();
    for (const AppActionModel& row : appRows) storage.insert(row);
    for (const DomainActionModel& row : domainRows) storage.insert(row);
    using N = NetflowActionModel;
    // Few covered detail rows go with the window, in this transaction; a
    // delete without a condition frees the pages of a table they fill at
    // once (ids still continue from the highest given). More would hold the
    // lock too long: they go step by step after the commit.
    const bool few = storage
                         .select(&N::id, where(stampedBefore<N>(detailCutoff)), order_by(&N::timestamp),
                                 order_by(&N::id), limit(1, offset(kDetailStepFirstRows)))
                         .empty();
    if (few) {
      if (storage.select(&N::id, where(c(&N::timestamp) >= timeBound(detailCutoff)), limit(1)).empty()) {
        storage.remove_all<N>();
      } else {
        storage.remove_all<N>(where(stampedBefore<N>(detailCutoff)));
      }
    }
    transaction.commit();
  });
}

void NetworkActionDB::upsertAppPorts(const std::vector<AppPortModel>& rows) {
  upsertAll(*this, rows, kPortUpsert, [](sqlite::statement& find, const AppPortModel& row) {
    bindText(find, 1, row.appid);
    bindText(find, 2, row.domain);
    bindInteger(find, 3, row.port);
  });
}

void NetworkActionDB::upsertDomainZones(const std::vector<DomainZoneModel>& rows) {
  upsertAll(*this, rows, kZoneUpsert, [](sqlite::statement& find, const DomainZoneModel& row) {
    bindText(find, 1, row.appid);
    bindText(find, 2, row.domain);
    bindText(find, 3, row.zone);
  });
}

bool NetworkActionDB::insertAppFileRecord(const AppFileModel& row) {
  return underLock(*this, false, [&](Storage& storage) {
    storage.insert(row);
    return true;
  });
}

void NetworkActionDB::deleteNetflowsBefore(uint64_t cutoff) {
  underLock(*this, [&](Storage& storage) {
    storage.remove_all<NetflowActionModel>(where(stampedBefore<NetflowActionModel>(cutoff)));
  });
}

// The steps of a stepwise pass (this delete, the window pass) follow each
// other without a pause: the lock hands itself to a thread already waiting
// for it when a step releases it, so a query waits behind one step at most,
// never behind a run of them.
void NetworkActionDB::deleteNetflowsBeforeInSteps(uint64_t cutoff) {
  using N = NetflowActionModel;
  StepRows step;
  for (bool more = true; more;) {
    more = false;
    step.begin();
    const int64_t rows = step.rows();
    bool logFull = false;
    // The step's rows are the oldest below the cutoff in (timestamp, id)
    // order, the order of idx_netflow_timestamp: the last of them is found on
    // the index alone, and the rows up to it are deleted.
    const bool open = underLock(*this, false, [&](Storage& storage) {
      sqlite::connection_ref con(storage);
      LogLengthAtCommit log(con.get());
      const UnsyncedStep unsynced(storage, con.get());
      auto transaction = storage.transaction_guard();
      const std::vector<uint64_t> last = storage.select(&N::id, where(stampedBefore<N>(cutoff)),
                                                        order_by(&N::timestamp), order_by(&N::id),
                                                        limit(1, offset(rows - 1)));
      if (last.empty()) {
        storage.remove_all<N>(where(stampedBefore<N>(cutoff)));
      } else {
        const std::vector<uint64_t> stamp = storage.select(&N::timestamp, where(c(&N::id) == last.front()));
        storage.remove_all<N>(where(c(&N::timestamp) < stamp.front()));
        storage.remove_all<N>(where(c(&N::timestamp) == stamp.front() && c(&N::id) <= last.front()));
        more = true;
      }
      transaction.commit();
      logFull = log.full();
      return true;
    });
    if (!open) return;
    step.end();
    if (logFull) checkpointLog(*this);
  }
}

void NetworkActionDB::deleteAllBefore(uint64_t cutoff) {
  underLock(*this, [&](Storage& storage) {
    // No transaction: a failing delete leaves the ones before it in force.
    storage.remove_all<NetflowActionModel>(where(stampedBefore<NetflowActionModel>(cutoff)));
    storage.remove_all<AppActionModel>(where(stampedBefore<AppActionModel>(cutoff)));
    storage.remove_all<DomainActionModel>(where(stampedBefore<DomainActionModel>(cutoff)));
    storage.remove_all<AppPortModel>(where(stampedBefore<AppPortModel>(cutoff)));
    storage.remove_all<DomainZoneModel>(where(stampedBefore<DomainZoneModel>(cutoff)));
    storage.remove_all<AppFileModel>(where(stampedBefore<AppFileModel>(cutoff)));
  });
}

// ---- reads -------------------------------------------------------------------

std::vector<std::string> NetworkActionDB::selectNetflowAppIds(uint64_t start, uint64_t end) {
  using N = NetflowActionModel;
  // The order is that of each application's first row of the range in
  // (timestamp, id) order. Rather than visit every row of the range, walk
  // the distinct applications on idx_netflow_appid and seek each one's first
  // time in the range; the first id is sought only where times tie.
  struct First {
    uint64_t timestamp;
    uint64_t id;
    std::string appid;
  };
  return underLock(*this, std::vector<std::string>{}, [&](Storage& storage) {
    // One snapshot for the walk, and each statement prepared once.
    auto transaction = storage.transaction_guard();
    std::vector<First> firsts;
    std::vector<std::string> next = storage.select(&N::appid, order_by(&N::appid), limit(1));
    while (!next.empty()) {
      std::string app = std::move(next.front());
      std::vector<uint64_t> first = storage.select(
          &N::timestamp, where(c(&N::appid) == app && inRange<N>(start, end)), order_by(&N::timestamp), limit(1));
      next = storage.select(&N::appid, where(c(&N::appid) > app), order_by(&N::appid), limit(1));
      if (!first.empty()) firsts.push_back({first.front(), 0, std::move(app)});
    }
    std::sort(firsts.begin(), firsts.end(),
              [](const First& a, const First& b) { return a.timestamp < b.timestamp; });
    for (size_t i = 0; i < firsts.size();) {
      size_t j = i + 1;
      while (j < firsts.size() && firsts[j].timestamp == firsts[i].timestamp) ++j;
      if (j - i > 1) {
        for (size_t k = i; k < j; ++k) {
          firsts[k].id = storage
                             .select(&N::id,
                                     where(c(&N::appid) == firsts[k].appid &&
                                           c(&N::timestamp) == timeBound(firsts[k].timestamp)),
                                     order_by(&N::id), limit(1))
                             .front();
        }
        std::sort(firsts.begin() + static_cast<std::ptrdiff_t>(i), firsts.begin() + static_cast<std::ptrdiff_t>(j),
                  [](const First& a, const First& b) { return a.id < b.id; });
      }
      i = j;
    }
    std::vector<std::string> ids;
    ids.reserve(firsts.size());
    for (First& f : firsts) ids.push_back(std::move(f.appid));
    return ids;
  });
}

std::vector<std::string> NetworkActionDB::selectNetflowDomains(const std::string& appId, uint64_t start,
                                                               uint64_t end) {
  using N = NetflowActionModel;
  return underLock(*this, std::vector<std::string>{}, [&](Storage& storage) {
    return storage.select(distinct(&N::domain), where(inRange<N>(start, end) && c(&N::appid) == appId),
                          order_by(&N::timestamp), order_by(&N::id));
  });
}

std::vector<std::string> NetworkActionDB::selectActionAppIds(uint64_t start, uint64_t end) {
  using A = AppActionModel;
  return underLock(*this, std::vector<std::string>{}, [&](Storage& storage) {
    return storage.select(distinct(&A::appid), where(inRange<A>(start, end)), order_by(&A::timestamp),
                          order_by(&A::id));
  });
}

std::vector<std::string> NetworkActionDB::selectActionDomains(const std::string& appId, uint64_t start,
                                                              uint64_t end) {
  using D = DomainActionModel;
  return underLock(*this, std::vector<std::string>{}, [&](Storage& storage) {
    return storage.select(distinct(&D::domain), where(inRange<D>(start, end) && c(&D::appid) == appId),
                          order_by(&D::timestamp), order_by(&D::id));
  });
}

std::vector<DomainActionModel> NetworkActionDB::selectDomainActions(const std::string& appId, uint64_t start,
                                                                    uint64_t end) {
  using D = DomainActionModel;
  return underLock(*this, std::vector<D>{}, [&](Storage& storage) {
    return storage.get_all<D>(where(inRange<D>(start, end) && c(&D::appid) == appId));
  });
}

std::vector<std::string> NetworkActionDB::selectDomainZones(const std::string& appId, const std::string& domain,
                                                            uint64_t start, uint64_t end) {
  using Z = DomainZoneModel;
  return underLock(*this, std::vector<std::string>{}, [&](Storage& storage) {
    return storage.select(&Z::zone, where(inRange<Z>(start, end) && c(&Z::appid) == appId && c(&Z::domain) == domain),
                          order_by(&Z::timestamp), order_by(&Z::id));
  });
}

std::vector<NetflowActionModel> NetworkActionDB::selectNetflows(const std::string& appId, uint64_t start,
                                                                uint64_t end) {
  using N = NetflowActionModel;
  return underLock(*this, std::vector<N>{}, [&](Storage& storage) {
    return storage.get_all<N>(where(inRange<N>(start, end) && c(&N::appid) == appId));
  });
}

namespace {

// Where a stepwise pass over a window stands: the last row it handed out.
struct WindowPosition {
  uint64_t stamp = 0;
  uint64_t id = 0;
};

// The three reads a step is made of, in (timestamp, id) order: the window's
// first rows, then, going on after the last row handed out, the rest of
// its millisecond and the later ones.
enum class WindowPart { kFirst, kRestOfStamp, kLater };

// The pass of both window visits. `readPart(storage, part, after, rows,
// last)` hands out at most `rows` rows of `part` (after `after`), sets
// `last` to each row as it goes and gives how many it handed out. Each
// step is one hold of the lock and one snapshot, and reads on
// idx_netflow_timestamp, with no sort.
template <class ReadPart>
bool visitWindowInSteps(NetworkActionDB& db, ReadPart&& readPart) {
  StepRows step;
  bool started = false;
  WindowPosition last;
  for (bool more = true; more;) {
    step.begin();
    const int64_t rows = step.rows();
    int64_t seen = 0;
    const bool open = underLock(db, false, [&](Storage& storage) {
      auto transaction = storage.transaction_guard();  // one snapshot per step
      if (!started) {
        seen = readPart(storage, WindowPart::kFirst, last, rows, last);
      } else {
        const WindowPosition after = last;
        seen = readPart(storage, WindowPart::kRestOfStamp, after, rows, last);
        if (seen < rows) seen += readPart(storage, WindowPart::kLater, after, rows - seen, last);
      }
      transaction.commit();
      return true;
    });
    if (!open) return started;
    started = true;
    more = seen == rows;
    step.end();
  }
  return true;
}

// The flow columns in `NetflowFlowView` order, then timestamp and id for the
// position; the conditions are those of the record pass.
// Parameters: ?1 start or the last stamp, ?2 end or the last id, ?3 rows.
const char kFlowColumns[] =
    "SELECT appid, domain, local_ip, remote_ip, link_time, pid, duration, send_flow, recv_flow, local_port, "
    "remote_port, prot, timestamp, id FROM netflow_action_note";
const char kFlowFirst[] = " WHERE timestamp >= ?1 AND timestamp < ?2 ORDER BY timestamp, id LIMIT ?3";
const char kFlowRestOfStamp[] = " WHERE timestamp = ?1 AND id > ?2 ORDER BY id LIMIT ?3";
const char kFlowLater[] = " WHERE timestamp > ?1 AND timestamp < ?2 ORDER BY timestamp, id LIMIT ?3";

// A text column as the record's std::string would hold it, without the copy.
std::string_view textAt(const sqlite::statement& st, int column) {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st.handle(), column)))
              : std::string_view();
}

template <class F>
F integerAt(const sqlite::statement& st, int column) {
  return sqlite::field_traits<F>::read(st, column);
}

}  // namespace

bool NetworkActionDB::visitWindowNetflows(uint64_t start, uint64_t end,
                                          const std::function<void(const NetflowActionModel&)>& visit) {
  using N = NetflowActionModel;
  return visitWindowInSteps(*this, [&](Storage& storage, WindowPart part, const WindowPosition& after, int64_t rows,
                                       WindowPosition& last) {
    int64_t seen = 0;
    auto hand = [&](N&& row) {
      last = {row.timestamp, row.id};
      ++seen;
      visit(row);
    };
    switch (part) {
      case WindowPart::kFirst:
        storage.for_each<N>(hand, where(inRange<N>(start, end)), order_by(&N::timestamp), order_by(&N::id),
                            limit(rows));
        break;
      case WindowPart::kRestOfStamp:
        storage.for_each<N>(hand, where(c(&N::timestamp) == after.stamp && c(&N::id) > after.id),
                            order_by(&N::id), limit(rows));
        break;
      case WindowPart::kLater:
        storage.for_each<N>(hand, where(c(&N::timestamp) > after.stamp && c(&N::timestamp) < timeBound(end)),
                            order_by(&N::timestamp), order_by(&N::id), limit(rows));
        break;
    }
    return seen;
  });
}

bool NetworkActionDB::visitWindowFlows(uint64_t start, uint64_t end,
                                       const std::function<void(const NetflowFlowView&)>& visit) {
  return visitWindowInSteps(*this, [&](Storage& storage, WindowPart part, const WindowPosition& after, int64_t rows,
                                       WindowPosition& last) {
    const char* conditions = part == WindowPart::kFirst         ? kFlowFirst
                             : part == WindowPart::kRestOfStamp ? kFlowRestOfStamp
                                                                : kFlowLater;
    sqlite::connection_ref con(storage);
    sqlite::statement st = storage.prepare(con.get(), std::string(kFlowColumns) + conditions);
    // Bound as the record pass binds them: times and ids as signed 64-bit.
    switch (part) {
      case WindowPart::kFirst:
        st.bind(1, static_cast<int64_t>(timeBound(start)));
        st.bind(2, static_cast<int64_t>(timeBound(end)));
        break;
      case WindowPart::kRestOfStamp:
        st.bind(1, static_cast<int64_t>(after.stamp));
        st.bind(2, static_cast<int64_t>(after.id));
        break;
      case WindowPart::kLater:
        st.bind(1, static_cast<int64_t>(after.stamp));
        st.bind(2, static_cast<int64_t>(timeBound(end)));
        break;
    }
    st.bind(3, rows);
    int64_t seen = 0;
    NetflowFlowView row;
    while (st.step()) {
      row.appid = textAt(st, 0);
      row.domain = textAt(st, 1);
      row.local_ip = textAt(st, 2);
      row.remote_ip = textAt(st, 3);
      row.link_time = integerAt<uint64_t>(st, 4);
      row.pid = integerAt<uint64_t>(st, 5);
      row.duration = integerAt<uint64_t>(st, 6);
      row.send_flow = integerAt<uint64_t>(st, 7);
      row.recv_flow = integerAt<uint64_t>(st, 8);
      row.local_port = integerAt<uint16_t>(st, 9);
      row.remote_port = integerAt<uint16_t>(st, 10);
      row.prot = integerAt<uint8_t>(st, 11);
      last = {integerAt<uint64_t>(st, 12), integerAt<uint64_t>(st, 13)};
      ++seen;
      visit(row);
    }
    return seen;
  });
}

int64_t NetworkActionDB::mergedWindowEnd() {
  using A = AppActionModel;
  return underLock(*this, int64_t{0}, [&](Storage& storage) {
    const std::vector<uint64_t> newest = storage.select(&A::timestamp, order_by(&A::timestamp).desc(), limit(1));
    if (newest.empty()) return int64_t{0};
    // Times are stored signed; no merge writes one below 0 or at the top.
    const int64_t last = static_cast<int64_t>(newest.front());
    if (last < 0) return int64_t{0};
    return last == std::numeric_limits<int64_t>::max() ? last : last + 1;
  });
}

// ---- aggregating reads -------------------------------------------------------

std::string NetworkActionDB::selectDomainPorts(const std::string& appId, const std::string& domain, uint64_t start) {
  using P = AppPortModel;
  const uint64_t end = static_cast<uint64_t>(ym::nowMs()) + 1;
  return underLock(*this, std::string(), [&](Storage& storage) {
    // The ten seen longest ago within the range, not the latest ten.
    return joinPorts(storage.select(&P::port,
                                    where(inRange<P>(start, end) && c(&P::appid) == appId && c(&P::domain) == domain),
                                    order_by(&P::timestamp), order_by(&P::id), limit(10, offset(0))));
  });
}

namespace {

// Sums asked of the engine, one row of SUM() columns: true (and `totals`
// added to, wrapping at 2^64) when every column came out an integer or
// NULL (no value: 0). The engine then added exactly, so its total is the
// one a walk over the rows adding the values as unsigned 64-bit integers
// gives. False, with `totals` untouched, when a value was not an integer
// (the sum comes out REAL) or a partial total overflowed (the engine says
// "integer overflow"): the caller then walks the rows as before.
bool addExactSums(sqlite::statement& st, uint64_t* totals, int columns) {
  sqlite3_stmt* handle = st.handle();
  const int rc = sqlite3_step(handle);
  if (rc == SQLITE_ERROR && std::string_view(sqlite3_errmsg(sqlite3_db_handle(handle))) == "integer overflow") {
    return false;
  }
  if (rc != SQLITE_ROW) sqlite::raise(sqlite3_db_handle(handle), rc == SQLITE_DONE ? SQLITE_MISUSE : rc);
  for (int c = 0; c < columns; ++c) {
    const int type = sqlite3_column_type(handle, c);
    if (type != SQLITE_INTEGER && type != SQLITE_NULL) return false;
  }
  for (int c = 0; c < columns; ++c) totals[c] += static_cast<uint64_t>(sqlite3_column_int64(handle, c));
  return true;
}

const char* flowTable(bool fromDetail) { return fromDetail ? "netflow_action_note" : "app_action_note"; }

// The ranges as bound: signed, open ends capped (see timeBound).
struct BoundRange {
  int64_t start;
  int64_t end;
  size_t index;  // in the caller's list
};

// Every range's sent and received bytes in one statement and one walk over
// the rows from the earliest start to the latest end.
bool sumFlowsBySql(Storage& storage, bool fromDetail, const std::string& appId, const std::vector<BoundRange>& ranges,
                   std::vector<FlowTotals>& totals) {
  std::string sql = "SELECT ";
  if (ranges.size() == 1) {
    sql += "SUM(send_flow), SUM(recv_flow)";
  } else {
    for (size_t i = 0; i < ranges.size(); ++i) {
      const std::string from = "?" + std::to_string(4 + 2 * i), to = "?" + std::to_string(5 + 2 * i);
      const std::string inside = "CASE WHEN timestamp >= " + from + " AND timestamp < " + to + " THEN ";
      sql += std::string(i ? ", " : "") + "SUM(" + inside + "send_flow END), SUM(" + inside + "recv_flow END)";
    }
  }
  sql += std::string(" FROM ") + flowTable(fromDetail) + " WHERE appid = ?1 AND timestamp >= ?2 AND timestamp < ?3";
  int64_t lowest = ranges.front().start, highest = ranges.front().end;
  for (const BoundRange& r : ranges) {
    lowest = std::min(lowest, r.start);
    highest = std::max(highest, r.end);
  }
  sqlite::connection_ref con(storage);
  sqlite::statement st = storage.prepare(con.get(), sql);
  bindText(st, 1, appId);
  bindInteger(st, 2, static_cast<uint64_t>(lowest));
  bindInteger(st, 3, static_cast<uint64_t>(highest));
  if (ranges.size() > 1) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      bindInteger(st, static_cast<int>(4 + 2 * i), static_cast<uint64_t>(ranges[i].start));
      bindInteger(st, static_cast<int>(5 + 2 * i), static_cast<uint64_t>(ranges[i].end));
    }
  }
  std::vector<uint64_t> sums(2 * ranges.size());
  if (!addExactSums(st, sums.data(), static_cast<int>(sums.size()))) return false;
  for (size_t i = 0; i < ranges.size(); ++i) {
    totals[ranges[i].index].send += sums[2 * i];
    totals[ranges[i].index].recv += sums[2 * i + 1];
  }
  return true;
}

// One range's rows walked and added, as the records of the table would be.
void walkFlows(Storage& storage, bool fromDetail, const std::string& appId, const BoundRange& range,
               FlowTotals& totals) {
  const std::string sql = std::string("SELECT send_flow, recv_flow FROM ") + flowTable(fromDetail) +
                          " WHERE appid = ?1 AND timestamp >= ?2 AND timestamp < ?3";
  sqlite::connection_ref con(storage);
  sqlite::statement st = storage.prepare(con.get(), sql);
  bindText(st, 1, appId);
  bindInteger(st, 2, static_cast<uint64_t>(range.start));
  bindInteger(st, 3, static_cast<uint64_t>(range.end));
  while (st.step()) {
    totals.send += sqlite::field_traits<uint64_t>::read(st, 0);
    totals.recv += sqlite::field_traits<uint64_t>::read(st, 1);
  }
}

}  // namespace

bool NetworkActionDB::sumAppFlow(const std::string& appId, uint64_t start, uint64_t end, bool fromDetail,
                                 uint64_t& send, uint64_t& recv) {
  std::vector<FlowTotals> totals(1, FlowTotals{send, recv});
  if (!sumAppFlowInRanges(appId, {{start, end}}, fromDetail, totals)) return false;
  send = totals.front().send;
  recv = totals.front().recv;
  return true;
}

bool NetworkActionDB::sumAppFlowInRanges(const std::string& appId, const std::vector<FlowRange>& ranges,
                                         bool fromDetail, std::vector<FlowTotals>& totals) {
  return underLock(*this, false, [&](Storage& storage) {
    totals.resize(std::max(totals.size(), ranges.size()));
    std::vector<BoundRange> bound;
    for (size_t i = 0; i < ranges.size(); ++i) {
      const int64_t from = static_cast<int64_t>(timeBound(ranges[i].start));
      const int64_t to = static_cast<int64_t>(timeBound(ranges[i].end));
      if (from < to) bound.push_back({from, to, i});  // an empty range holds no row
    }
    if (bound.empty()) return true;
    std::vector<BoundRange> ordered = bound;
    std::sort(ordered.begin(), ordered.end(), [](const BoundRange& a, const BoundRange& b) { return a.start < b.start; });
    bool apart = true;
    for (size_t i = 1; i < ordered.size(); ++i) apart = apart && ordered[i - 1].end <= ordered[i].start;
    // Ranges that share rows are summed each on its own.
    if (apart && sumFlowsBySql(storage, fromDetail, appId, bound, totals)) return true;
    for (const BoundRange& range : bound) {
      if (!sumFlowsBySql(storage, fromDetail, appId, {range}, totals)) {
        walkFlows(storage, fromDetail, appId, range, totals[range.index]);
      }
    }
    return true;
  });
}

bool NetworkActionDB::sumAppActions(const std::string& appId, uint64_t start, uint64_t end,
                                    AppActionSummary& summary) {
  using A = AppActionModel;
  return underLock(*this, false, [&](Storage& storage) {
    {
      sqlite::connection_ref con(storage);
      sqlite::statement st = storage.prepare(
          con.get(),
          "SELECT SUM(send_flow), SUM(recv_flow), SUM(duration), SUM(count), SUM(block), SUM(pass) "
          "FROM app_action_note WHERE appid = ?1 AND timestamp >= ?2 AND timestamp < ?3");
      bindText(st, 1, appId);
      bindInteger(st, 2, timeBound(start));
      bindInteger(st, 3, timeBound(end));
      uint64_t sums[6] = {};
      if (addExactSums(st, sums, 6)) {
        summary.send_flow += sums[0];
        summary.recv_flow += sums[1];
        summary.duration += sums[2];
        summary.count += sums[3];
        summary.block += sums[4];
        summary.pass += sums[5];
        return true;
      }
    }
    for (const A& row : storage.get_all<A>(where(inRange<A>(start, end) && c(&A::appid) == appId))) {
      summary.send_flow += row.send_flow;
      summary.recv_flow += row.recv_flow;
      summary.duration += row.duration;
      summary.count += row.count;
      summary.block += row.block;
      summary.pass += row.pass;
    }
    return true;
  });
}

namespace {

// The sizes of the last file record of one application among those the
// conditions select, in (timestamp, id) order: the newest, and of several
// at that time the last stored. Found on idx_app_file_id_time from its end,
// without reading the others. ?1 the application, ?2 and ?3 the bounds.
const char kLastFileRecordInRange[] =
    "SELECT file_count, app_size, data_size FROM app_file_record WHERE app_id = ?1 AND timestamp >= ?2 AND "
    "timestamp < ?3 ORDER BY timestamp DESC, id DESC LIMIT 1";
const char kLastFileRecordBefore[] =
    "SELECT file_count, app_size, data_size FROM app_file_record WHERE app_id = ?1 AND timestamp < ?2 "
    "ORDER BY timestamp DESC, id DESC LIMIT 1";

void readLastFileRecord(Storage& storage, const char* sql, const std::string& appId, uint64_t start,
                        const uint64_t* end, AppFileModel& last) {
  sqlite::connection_ref con(storage);
  sqlite::statement st = storage.prepare(con.get(), sql);
  bindText(st, 1, appId);
  bindInteger(st, 2, timeBound(start));
  if (end) bindInteger(st, 3, timeBound(*end));
  if (!st.step()) return;
  last.file_count = sqlite::field_traits<uint64_t>::read(st, 0);
  last.app_size = sqlite::field_traits<uint64_t>::read(st, 1);
  last.data_size = sqlite::field_traits<uint64_t>::read(st, 2);
}

}  // namespace

bool NetworkActionDB::queryAppFileDataInc(const std::string& appId, uint64_t start, uint64_t end, int64_t& appInc,
                                          int64_t& dataInc, uint64_t& fileCount) {
  static const char* const kFunction = "ymnetflowaction::NetworkActionDB::queryAppFileDataInc";
  YM_LOG_AS(ym::log::kInfo, kFunction, "storage queryAppFileDataInc, appId:", appId, ", time start:", start,
            ", time end:", end);
  AppFileModel latest;
  AppFileModel before;
  underLock(*this, [&](Storage& storage) {
    readLastFileRecord(storage, kLastFileRecordInRange, appId, start, &end, latest);
    readLastFileRecord(storage, kLastFileRecordBefore, appId, start, nullptr, before);
  });
  fileCount = latest.file_count;
  appInc = static_cast<int64_t>(latest.app_size - before.app_size);
  dataInc = static_cast<int64_t>(latest.data_size - before.data_size);
  YM_LOG_AS(ym::log::kInfo, kFunction, "storage queryAppFileDataInc, end, count:", fileCount, ", appInc:", appInc,
            ", dataInc:", dataInc);
  return true;
}

bool NetworkActionDB::sumDomainActions(const std::string& appId, const std::string& domain, uint64_t start,
                                       uint64_t end, DomainActionSummary& summary) {
  using D = DomainActionModel;
  return underLock(*this, false, [&](Storage& storage) {
    for (const D& row :
         storage.get_all<D>(where(inRange<D>(start, end) && c(&D::appid) == appId && c(&D::domain) == domain))) {
      summary.send_flow += row.send_flow;
      summary.recv_flow += row.recv_flow;
      summary.duration += row.duration;
      summary.count += row.count;
    }
    return true;
  });
}

namespace {

// The detail rows of one application and remote name in a range, read on
// idx_netflow_domain (appid, timestamp, domain): a seek to the application,
// its times in the range walked in the index, and the name compared there,
// so that only the rows of that name are fetched from the table. Left to
// itself the engine takes idx_netflow_appid for the same conditions and
// fetches every row the application has in the range to compare the name.
// Parameters: ?1 appid, ?2 domain, ?3 start, ?4 end.
const char kDomainDetailRows[] =
    " FROM netflow_action_note AS n INDEXED BY idx_netflow_domain "
    "WHERE n.appid = ?1 AND n.timestamp >= ?3 AND n.timestamp < ?4 AND n.domain = ?2";

template <class Visit>
void visitDomainDetail(Storage& storage, const char* columns, const std::string& appId, const std::string& domain,
                       uint64_t start, uint64_t end, Visit&& visit) {
  const std::string sql = std::string("SELECT ") + columns + kDomainDetailRows;
  sqlite::connection_ref con(storage);
  sqlite::statement st = storage.prepare(con.get(), sql);
  st.bind(1, appId);
  st.bind(2, domain);
  st.bind(3, static_cast<int64_t>(timeBound(start)));
  st.bind(4, static_cast<int64_t>(timeBound(end)));
  while (st.step()) visit(st);
}

// A column's SQL SUM, added up row by row as the engine adds up integers:
// exact only while every value is an integer and the total does not
// overflow (the engine then answers something else, so nothing is kept).
class SqlSum {
 public:
  void add(sqlite::statement& st, int column) {
    switch (st.column_type(column)) {
      case SQLITE_NULL:
        return;
      case SQLITE_INTEGER:
        any_ = true;
        if (__builtin_add_overflow(total_, st.column_int64(column), &total_)) exact_ = false;
        return;
      default:
        exact_ = false;
    }
  }
  bool exact() const { return exact_; }
  // The total as sumDomainDuration gives it: the engine's integer read as a
  // double, truncated; no rows give 0.
  uint64_t truncated() const { return any_ ? truncateSum(static_cast<double>(total_)) : 0; }

 private:
  int64_t total_ = 0;
  bool any_ = false;
  bool exact_ = true;
};

// Where the connection's file stands now (see FileState).
FileState fileState(Storage& storage) {
  sqlite::connection_ref con(storage);
  FileState state;
  // A fresh connection knows nothing of the last one, nor does a reader's,
  // which is fresh at every operation.
  if (con.opened() || !storage.is_opened_forever()) return state;
  sqlite::statement version = storage.prepare(con.get(), "PRAGMA data_version");
  if (!version.step()) return state;
  state.connection = con.get();
  state.othersCommits = version.column_int64(0);
  state.ownChanges = sqlite3_total_changes(con.get());
  return state;
}

}  // namespace

namespace {

// connectionKey's text of the current row, from its columns in connectionKey's
// order starting at `first` (link_time, pid, prot, local_port, remote_port,
// local_ip, remote_ip), converted as the record's fields would hold them.
void connectionKeyAt(const sqlite::statement& st, int first, std::string& key) {
  char digits[24];
  key.clear();
  auto number = [&](uint64_t value) {
    key.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
  };
  number(sqlite::field_traits<uint64_t>::read(st, first));
  number(sqlite::field_traits<uint64_t>::read(st, first + 1));
  number(sqlite::field_traits<uint8_t>::read(st, first + 2));
  number(sqlite::field_traits<uint16_t>::read(st, first + 3));
  number(sqlite::field_traits<uint16_t>::read(st, first + 4));
  for (int text = first + 5; text <= first + 6; ++text) {
    if (auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), text))) {
      key.append(bytes, static_cast<size_t>(sqlite3_column_bytes(st.handle(), text)));
    }
  }
}

}  // namespace

const NetworkActionDB::GroupedDomains* NetworkActionDB::groupedFor(const std::string& appId, uint64_t start,
                                                                   uint64_t end, const FileState& now) const {
  if (!groupedDomains_) return nullptr;
  const GroupedDomains& g = *groupedDomains_;
  return g.appId == appId && g.start == start && g.end == end && g.file == now ? &g : nullptr;
}

uint64_t NetworkActionDB::countDomainConnections(const std::string& appId, const std::string& domain, uint64_t start,
                                                 uint64_t end) {
  return underLock(*this, uint64_t{0}, [&](Storage& storage) {
    const FileState now = fileState(storage);
    const bool anotherOfTheSame = lastDomainCounted_ && lastDomainCounted_->appId == appId &&
                                  lastDomainCounted_->domain != domain && lastDomainCounted_->start == start &&
                                  lastDomainCounted_->end == end && lastDomainCounted_->file == now;
    if (!groupedFor(appId, start, end, now) && anotherOfTheSame) {
      // Every domain of the application in one pass: the rows the single
      // count selects for each name (a name that is not stored as text
      // never equals the bound text, so it is left out).
      GroupedDomains grouped{appId, start, end, now, {}};
      struct Pass {
        std::unordered_set<std::string> keys;
        SqlSum duration;
      };
      std::unordered_map<std::string, Pass> passes;
      std::string key;
      sqlite::connection_ref con(storage);
      sqlite::statement st = storage.prepare(
          con.get(),
          "SELECT n.domain, n.link_time, n.pid, n.prot, n.local_port, n.remote_port, n.local_ip, n.remote_ip, "
          "n.duration FROM netflow_action_note AS n WHERE n.appid = ?1 AND n.timestamp >= ?2 AND n.timestamp < ?3");
      bindText(st, 1, appId);
      bindInteger(st, 2, timeBound(start));
      bindInteger(st, 3, timeBound(end));
      std::string name;
      while (st.step()) {
        if (st.column_type(0) != SQLITE_TEXT) continue;
        name.assign(reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0)),
                    static_cast<size_t>(sqlite3_column_bytes(st.handle(), 0)));
        Pass& pass = passes[name];
        connectionKeyAt(st, 1, key);
        if (pass.keys.find(key) == pass.keys.end()) pass.keys.insert(key);
        pass.duration.add(st, 8);
      }
      for (auto& [found, pass] : passes) {
        grouped.byDomain[found] = {pass.keys.size(), pass.duration.truncated(), pass.duration.exact()};
      }
      groupedDomains_ = std::move(grouped);
    }
    keptDuration_.reset();
    if (const GroupedDomains* grouped = groupedFor(appId, start, end, now)) {
      auto it = grouped->byDomain.find(domain);
      return it == grouped->byDomain.end() ? uint64_t{0} : it->second.connections;
    }
    // The columns of connectionKey, in its order, then the duration.
    std::set<std::string> keys;
    SqlSum duration;
    std::string key;
    visitDomainDetail(storage,
                      "n.link_time, n.pid, n.prot, n.local_port, n.remote_port, n.local_ip, n.remote_ip, n.duration",
                      appId, domain, start, end, [&](sqlite::statement& st) {
                        connectionKeyAt(st, 0, key);
                        keys.insert(key);
                        duration.add(st, 7);
                      });
    if (duration.exact()) keptDuration_ = KeptDomainDuration{appId, domain, start, end, duration.truncated(), now};
    lastDomainCounted_ = LastDomainCounted{appId, domain, start, end, now};
    return static_cast<uint64_t>(keys.size());
  });
}

uint64_t NetworkActionDB::sumDomainDuration(const std::string& appId, const std::string& domain, uint64_t start,
                                            uint64_t end) {
  return underLock(*this, uint64_t{0}, [&](Storage& storage) {
    const FileState now = fileState(storage);
    std::optional<KeptDomainDuration> kept = std::move(keptDuration_);
    keptDuration_.reset();
    if (kept && kept->appId == appId && kept->domain == domain && kept->start == start && kept->end == end &&
        kept->file == now) {
      return kept->duration;
    }
    if (const GroupedDomains* grouped = groupedFor(appId, start, end, now)) {
      auto it = grouped->byDomain.find(domain);
      if (it == grouped->byDomain.end()) return uint64_t{0};  // no row: the sum is NULL
      if (it->second.durationExact) return it->second.duration;
    }
    std::optional<double> sum;
    visitDomainDetail(storage, "SUM(n.duration)", appId, domain, start, end, [&](sqlite::statement& st) {
      if (!st.is_null(0)) sum = st.column_double(0);
    });
    return sum ? truncateSum(*sum) : uint64_t{0};
  });
}

bool NetworkActionDB::summarizeAppNetflows(const std::string& appId, uint64_t start, uint64_t end,
                                           NetflowSummary& summary) {
  using N = NetflowActionModel;
  return underLock(*this, false, [&](Storage& storage) {
    std::set<std::string> keys;
    for (const N& row : storage.get_all<N>(where(inRange<N>(start, end) && c(&N::appid) == appId))) {
      addToNetflowSummary(row, summary, keys);
    }
    summary.count = keys.size();
    return true;
  });
}

std::optional<sqlite_helper::read_refusal> NetworkActionDB::whyUnreadable() {
  underLock(*this, [](Storage&) {});
  return refusal();
}

}  // namespace ymnetflowaction
