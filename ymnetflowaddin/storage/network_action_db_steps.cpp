// The stepwise passes of NetworkActionDB: a delete or a read of many detail
// rows taken in short holds of the lock, each step sized by the time the one
// before took, so that a query waits behind one step at most.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/network_action_db.h"
#include "storage/operation_frame.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {

using sqlite::c;
using sqlite::limit;
using sqlite::offset;
using sqlite::order_by;
using sqlite::where;

namespace {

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

}  // namespace ymnetflowaction
