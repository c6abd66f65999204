#include "storage/network_action_db.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "storage/database_location.h"
#include "storage/operation_frame.h"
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

// Inserts every row in one transaction: all of them or none.
template <class Row>
void insertAll(NetworkActionDB& db, const std::vector<Row>& rows) {
  underLock(db, [&](Storage& storage) {
    auto transaction = storage.transaction_guard();
    for (const Row& row : rows) storage.insert(row);
    transaction.commit();
  });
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

std::string joinPorts(const std::vector<uint16_t>& ports) {
  std::string text;
  for (uint16_t port : ports) {
    if (!text.empty()) text += "/";
    text += std::to_string(port);
  }
  return text;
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
