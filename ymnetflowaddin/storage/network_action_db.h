// The user's database and every operation on its tables (the stepwise
// passes are in network_action_db_steps.cpp, the per-domain counts in
// network_action_db_domains.cpp, the rest in network_action_db.cpp).
//
// Each operation is one unit of work under the database's cross-process
// lock: take the lock, open the file on first use, run its statements,
// release the lock (also when an error leaves). When the connection is not
// open the operation gives its empty result (empty list, zero totals, false,
// no change) without touching the file. A lock that cannot be taken is
// logged and raised (std::system_error, no_lock_available) before anything
// touches the file. SQLite failures leave as the mapping
// layer's std::system_error; a batch write rolls back as a whole.
//
// Times are UTC milliseconds; every range is half-open, start <= timestamp < end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sqlite/sqlite3_open.h"
#include "storage/models.h"
#include "storage/schema.h"
#include "ym/platform/text.h"
#include "ymcore/utils/safe_lock_ipc.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace ymnetflowaction {

// The texts that tell two detail rows of one connection apart.
std::string connectionKey(const NetflowActionModel& row);

// The columns of one detail row that the merge adds up and keys on, as the
// statement holds them: integers converted as in the record, texts pointing
// into the statement's row (empty for NULL), valid only while it is handed
// out.
struct NetflowFlowView {
  std::string_view appid;
  std::string_view domain;
  std::string_view local_ip;
  std::string_view remote_ip;
  uint64_t link_time = 0;
  uint64_t pid = 0;
  uint64_t duration = 0;
  uint64_t send_flow = 0;
  uint64_t recv_flow = 0;
  uint16_t local_port = 0;
  uint16_t remote_port = 0;
  uint8_t prot = 0;
};

// The time one step of a stepwise pass aims to hold the lock for (well
// inside the 100 ms a query may wait behind the add-in), and the bounds of
// its rows.
constexpr double kDetailStepMs = 50.0;
constexpr int64_t kDetailStepFewestRows = 256;
constexpr int64_t kDetailStepMostRows = 32768;
constexpr int64_t kDetailStepFirstRows = 1024;
// The log length at which the stepwise delete checkpoints. Its steps write
// the same pages commit after commit (the upper levels of each tree, the
// front of every application's range in its indexes), and a checkpoint
// copies only the newest of a page's copies: checkpointing at ten times the
// engine's length copies far fewer, and one checkpoint (about 4 us a page)
// still holds the lock no longer than a step.
constexpr int kDetailStepCheckpointPages = 10000;

// One range of `sumAppFlowInRanges` and what it adds up to.
struct FlowRange {
  uint64_t start = 0;
  uint64_t end = 0;
};
struct FlowTotals {
  uint64_t send = 0;
  uint64_t recv = 0;
};

// What tells whether a connection's file changed between two of its
// holds: the engine's count of other connections' commits, this
// connection's own count of changed rows, and the connection itself.
// Two states are the same only when both are known.
struct FileState {
  const void* connection = nullptr;  // null: not known
  int64_t othersCommits = 0;
  int64_t ownChanges = 0;
  bool operator==(const FileState& other) const {
    return connection != nullptr && connection == other.connection && othersCommits == other.othersCommits &&
           ownChanges == other.ownChanges;
  }
};

class NetworkActionDB : public sqlite_helper::storage_t<Storage, kSchemaVersion, 0, Ym::IPCriticalSection> {
 public:
  using Base = sqlite_helper::storage_t<Storage, kSchemaVersion, 0, Ym::IPCriticalSection>;

  // Prepares the database at `path` with `key`; opens nothing. When
  // `openable` is false the file is never opened and every operation gives
  // its not-open result (used when no safe path or no key exists). In
  // read-only mode nothing is ever written: a file that cannot be read as it
  // is gives every operation its not-open result and `whyUnreadable` says
  // why (sqlite/sqlite3_open.h).
  NetworkActionDB(const ym::wstring& path, const std::string& key, bool openable = true,
                  sqlite::open_mode mode = sqlite::open_mode::read_write);
  ~NetworkActionDB();

  // ---- writes --------------------------------------------------------------
  // Each list in one transaction, rows in list order, ids left to the table.
  // Detail rows of an ingestion batch.
  void insertNetflows(const std::vector<NetflowActionModel>& rows);
  // A stored (appid, domain, port) gets the row's timestamp; a new one is
  // inserted.
  void upsertAppPorts(const std::vector<AppPortModel>& rows);
  // Likewise keyed on (appid, domain, zone).
  void upsertDomainZones(const std::vector<DomainZoneModel>& rows);
  // The merge's one write: a window's application rows, then its domain
  // rows, in one transaction. The aggregates carry the window's last
  // millisecond, so once they are committed the database itself knows the
  // window was merged (`mergedWindowEnd`); nothing of it is there before.
  // The detail rows they cover (stamped before `detailCutoff`) go in the
  // same transaction when they are few enough for one short hold of the
  // lock (at most `kDetailStepFirstRows`); otherwise the caller removes them
  // afterwards with `deleteNetflowsBeforeInSteps`. Nothing happens when not
  // open.
  void commitMergedWindow(const std::vector<AppActionModel>& appRows,
                          const std::vector<DomainActionModel>& domainRows, uint64_t detailCutoff);
  // One size measurement of one application. False when not open.
  bool insertAppFileRecord(const AppFileModel& row);
  // Every detail row stamped below `cutoff`, merged or not.
  void deleteNetflowsBefore(uint64_t cutoff);
  // Every detail row stamped below `cutoff`, oldest first, a bounded number
  // of rows per hold of the lock: each step is its own short transaction,
  // and other connections get the lock between steps. The rows per step
  // follow the time the steps take (`kDetailStepMs` each). Rows once
  // covered by a merge wait below the newest merged window while this runs;
  // readers of both aggregates and detail leave them out by that mark.
  void deleteNetflowsBeforeInSteps(uint64_t cutoff);
  // Every row of the six tables stamped below `cutoff` (the retention).
  void deleteAllBefore(uint64_t cutoff);

  // ---- reads ---------------------------------------------------------------
  // Orders. "Oldest first" is by timestamp, then by id: rows of one batch
  // share their timestamp and come in the order they were stored. A
  // distinct list gives each value once, where its oldest row stands.
  // Lists without an order promise none (their statement has no ORDER BY);
  // callers sort what they show. No read has a limit unless it says so.
  //
  // The distinct appid values of the detail rows in the range, oldest first.
  std::vector<std::string> selectNetflowAppIds(uint64_t start, uint64_t end);
  // The distinct domains of one application's detail rows, oldest first.
  std::vector<std::string> selectNetflowDomains(const std::string& appId, uint64_t start, uint64_t end);
  // The distinct appid values of the application aggregates, oldest first.
  std::vector<std::string> selectActionAppIds(uint64_t start, uint64_t end);
  // The distinct domains of one application's domain aggregates, oldest first.
  std::vector<std::string> selectActionDomains(const std::string& appId, uint64_t start, uint64_t end);
  // One application's domain aggregates, in no promised order.
  std::vector<DomainActionModel> selectDomainActions(const std::string& appId, uint64_t start, uint64_t end);
  // The zone of every row of one application and domain (repeats
  // included), oldest first.
  std::vector<std::string> selectDomainZones(const std::string& appId, const std::string& domain,
                                             uint64_t start, uint64_t end);
  // One application's detail rows, in no promised order.
  std::vector<NetflowActionModel> selectNetflows(const std::string& appId, uint64_t start, uint64_t end);

  // Hands every detail row in [start, end), of every application, to
  // `visit` one at a time, oldest first, as the columns of
  // `NetflowFlowView` (no record is built, no text copied): one pass over
  // the window, without holding its rows. The pass takes the lock for a
  // bounded number of rows at a time (as `deleteNetflowsBeforeInSteps`), so
  // other connections get in between. False (and no call) when not open.
  // `visit` runs under the database lock and must not call another
  // operation.
  bool visitWindowFlows(uint64_t start, uint64_t end, const std::function<void(const NetflowFlowView&)>& visit);

  // Where the newest merged window ended: one past the newest application
  // aggregate's timestamp (the merge stamps its rows with its window's last
  // millisecond). 0 when there is none, or when not open.
  int64_t mergedWindowEnd();

  // ---- aggregating reads ---------------------------------------------------
  // Ports of the ten oldest rows in [start, now + 1), joined by "/" oldest
  // first.
  std::string selectDomainPorts(const std::string& appId, const std::string& domain, uint64_t start);
  // Adds the sent and received bytes of one application's detail rows
  // (`fromDetail`) or aggregates to the totals; false (totals untouched)
  // when not open.
  bool sumAppFlow(const std::string& appId, uint64_t start, uint64_t end, bool fromDetail, uint64_t& send,
                  uint64_t& recv);
  // sumAppFlow for several ranges in one hold of the lock: `totals[i]`
  // grows by the bytes of `ranges[i]` (the list grows to as many totals as
  // ranges). Ranges that do not share rows are summed in one walk over the
  // rows from the earliest start to the latest end. False when not open.
  bool sumAppFlowInRanges(const std::string& appId, const std::vector<FlowRange>& ranges, bool fromDetail,
                          std::vector<FlowTotals>& totals);
  // Adds one application's aggregates (flows, duration, count, block, pass)
  // to `summary`; false when not open.
  bool sumAppActions(const std::string& appId, uint64_t start, uint64_t end, AppActionSummary& summary);
  // The newest size measurement in the range (the last one oldest first)
  // against the newest before it:
  // the growth of install and data size and the file count. Always true;
  // all three outputs 0 when not open.
  bool queryAppFileDataInc(const std::string& appId, uint64_t start, uint64_t end, int64_t& appInc,
                           int64_t& dataInc, uint64_t& fileCount);
  // Adds one application's aggregates of one domain to `summary`; false
  // when not open.
  bool sumDomainActions(const std::string& appId, const std::string& domain, uint64_t start, uint64_t end,
                        DomainActionSummary& summary);
  // The number of distinct connection keys among one application's detail
  // rows of one domain; 0 when not open. A report asks it for one domain of
  // an application after another: once a second domain of the same
  // application and range is asked while the file is unchanged, one pass
  // over that application's rows of the range counts every domain, and the
  // counts and durations of the others are answered from it while the file
  // stays unchanged.
  uint64_t countDomainConnections(const std::string& appId, const std::string& domain, uint64_t start,
                                  uint64_t end);
  // The summed duration of those rows; 0 when not open. A report asks it
  // right after the count of the same rows, which notes their duration on
  // the way: that figure is answered while the file is unchanged since.
  uint64_t sumDomainDuration(const std::string& appId, const std::string& domain, uint64_t start,
                             uint64_t end);

  // ---- for testing -----------------------------------------------------------
  // Operations the add-in itself no longer calls (the merge reads its window
  // with visitWindowFlows and writes it with commitMergedWindow); tests and
  // benchmarks put rows in and read them back with them.
  //
  // Aggregate rows as given, each list in one transaction.
  void insertAppActions(const std::vector<AppActionModel>& rows);
  void insertDomainActions(const std::vector<DomainActionModel>& rows);
  // The pass of visitWindowFlows, in the same steps and order, handing out
  // whole records.
  bool visitWindowNetflows(uint64_t start, uint64_t end,
                           const std::function<void(const NetflowActionModel&)>& visit);
  // One application's detail totals in the range: adds send_flow,
  // recv_flow and duration, assigns count (its distinct connection keys).
  // False when not open.
  bool summarizeAppNetflows(const std::string& appId, uint64_t start, uint64_t end, NetflowSummary& summary);

  // ---- reading only --------------------------------------------------------
  // Read-only: opens the file now if it was not (under the lock, as any
  // operation) and gives why it is not read; empty when it is, and always
  // in read-write mode.
  std::optional<sqlite_helper::read_refusal> whyUnreadable();

  // ---- turns ---------------------------------------------------------------
  // The lock hands itself to its waiters in the order they came. Query
  // sessions of one process take turns before it, so that at most one of
  // their threads waits in its queue: a writer then waits behind one
  // operation per process, not one per reading thread. The add-in's own
  // database writes and does not take turns; sessions do (the default).
  void setTakesTurns(bool takesTurns) { takesTurns_.store(takesTurns, std::memory_order_relaxed); }
  // The turns of this process for this database; null when not taking them.
  std::recursive_mutex* turns() {
    return takesTurns_.load(std::memory_order_relaxed) ? turns_ : nullptr;
  }
  // False for a database that is never opened (see the constructor).
  bool openable() const { return openable_; }

 private:
  // The duration the last count found, the rows it covers, and the state of
  // the file it was read in. Used and changed only under the lock.
  struct KeptDomainDuration {
    std::string appId, domain;
    uint64_t start = 0, end = 0;
    uint64_t duration = 0;
    FileState file;
  };

  // Every domain of one application and range, from one pass over its
  // detail rows, with the state of the file it was read in; and the last
  // domain counted on its own. Used and changed only under the lock.
  struct DomainFigures {
    uint64_t connections = 0;
    uint64_t duration = 0;        // as sumDomainDuration gives it, when exact
    bool durationExact = false;
  };
  struct GroupedDomains {
    std::string appId;
    uint64_t start = 0, end = 0;
    FileState file;
    std::unordered_map<std::string, DomainFigures> byDomain;
  };
  struct LastDomainCounted {
    std::string appId, domain;
    uint64_t start = 0, end = 0;
    FileState file;
  };
  // The grouped figures when they answer for this application and range in
  // the file as it is now (`now`), else null.
  const GroupedDomains* groupedFor(const std::string& appId, uint64_t start, uint64_t end, const FileState& now) const;

  std::recursive_mutex* turns_;  // one per lock name in the process, never freed
  bool openable_;
  std::atomic<bool> takesTurns_{true};
  std::optional<KeptDomainDuration> keptDuration_;
  std::optional<GroupedDomains> groupedDomains_;
  std::optional<LastDomainCounted> lastDomainCounted_;
};

}  // namespace ymnetflowaction
