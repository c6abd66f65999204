/*
 * Does the add-in's merge by hand in two ways, turning the raw connection rows of a time window
 * into one row per application and one per application and domain. mergeBySql lets SQLite group
 * and count, with separate transactions for each step; mergeOnePass reads the rows once, groups
 * them in hash maps and writes everything in one transaction. Both drop applications that are not
 * known, stamp their rows with the window's last millisecond and can delete old and merged rows.
 * aggregateRows turns the result into sorted text for comparison.
 */
#include "baseline/baseline_merge.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace ymbench::baseline {
namespace {

// One result row of kAppTotalsSql. count is the number of distinct connections, not of raw rows.
struct AppTotals {
  std::string appid;
  uint64_t send = 0, recv = 0, duration = 0, count = 0;
};

struct DomainTotals {
  std::string appid, domain;
  uint64_t send = 0, recv = 0, duration = 0, count = 0;
};

// The connection texts match the add-in's: every field of a connection
// (link time included for an application, left out for a domain) written
// one after the other.
const char kAppTotalsSql[] =
    "SELECT appid, SUM(send_flow), SUM(recv_flow), SUM(duration), "
    "COUNT(DISTINCT link_time || pid || prot || local_port || remote_port || local_ip || remote_ip) "
    "FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ? GROUP BY appid";

// mergeOnePass builds the same connection text in C++, so a field added, removed or reordered here
// has to change there too, or the two ways count differently.
const char kDomainTotalsSql[] =
    "SELECT appid, domain, SUM(send_flow), SUM(recv_flow), SUM(duration), "
    "COUNT(DISTINCT domain || pid || prot || local_port || remote_port || local_ip || remote_ip) "
    "FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ? GROUP BY appid, domain";

// SQLite's integers are signed, so the unsigned figures are stored as signed ones and turned back
// here.
uint64_t columnUint(const Statement& st, int column) { return static_cast<uint64_t>(st.columnInt(column)); }

std::vector<AppTotals> appTotals(KeyedConnection& db, const std::set<std::string>& knownApps, MergeWindow w) {
  std::vector<AppTotals> out;
  Statement st(db.get(), kAppTotalsSql);
  st.bind(1, w.start);
  st.bind(2, w.end);
  while (st.step()) {
    AppTotals t;
    t.appid = st.columnText(0);
    // Unknown applications are dropped after the grouping, so SQLite has summed their rows for
    // nothing, but the statement stays the same whatever the set holds. An empty set gives no rows
    // at all.
    if (!knownApps.count(t.appid)) continue;
    t.send = columnUint(st, 1);
    t.recv = columnUint(st, 2);
    t.duration = columnUint(st, 3);
    t.count = columnUint(st, 4);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<DomainTotals> domainTotals(KeyedConnection& db, const std::set<std::string>& knownApps,
                                       MergeWindow w) {
  std::vector<DomainTotals> out;
  Statement st(db.get(), kDomainTotalsSql);
  st.bind(1, w.start);
  st.bind(2, w.end);
  while (st.step()) {
    DomainTotals t;
    t.appid = st.columnText(0);
    if (!knownApps.count(t.appid)) continue;
    t.domain = st.columnText(1);
    t.send = columnUint(st, 2);
    t.recv = columnUint(st, 3);
    t.duration = columnUint(st, 4);
    t.count = columnUint(st, 5);
    out.push_back(std::move(t));
  }
  return out;
}

// One transaction for all rows, so that they share a single commit. The inner block ends the
// statement's life before COMMIT.
void insertAppRows(KeyedConnection& db, const std::vector<AppTotals>& rows, uint64_t stamp) {
  db.exec("BEGIN");
  {
    Statement insert(db.get(),
                     "INSERT INTO app_action_note (appid, timestamp, send_flow, recv_flow, duration, count, block, "
                     "pass, file_count, app_inc, opccu_inc) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0)");
    for (const AppTotals& t : rows) {
      insert.bind(1, t.appid);
      insert.bind(2, stamp);
      insert.bind(3, t.send);
      insert.bind(4, t.recv);
      insert.bind(5, t.duration);
      insert.bind(6, t.count);
      insert.run();
    }
  }
  db.exec("COMMIT");
}

void insertDomainRows(KeyedConnection& db, const std::vector<DomainTotals>& rows, uint64_t stamp) {
  db.exec("BEGIN");
  {
    Statement insert(db.get(),
                     "INSERT INTO domain_action_note (appid, domain, timestamp, send_flow, recv_flow, duration, "
                     "count) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const DomainTotals& t : rows) {
      insert.bind(1, t.appid);
      insert.bind(2, t.domain);
      insert.bind(3, stamp);
      insert.bind(4, t.send);
      insert.bind(5, t.recv);
      insert.bind(6, t.duration);
      insert.bind(7, t.count);
      insert.run();
    }
  }
  db.exec("COMMIT");
}

// A table name cannot be a bound parameter, so it is joined into the text; the callers pass
// literals. Rows stamped exactly at the cutoff stay.
void deleteBefore(KeyedConnection& db, const char* table, uint64_t cutoff) {
  const std::string sql = std::string("DELETE FROM ") + table + " WHERE timestamp < ?";
  Statement remove(db.get(), sql.c_str());
  remove.bind(1, cutoff);
  remove.run();
}

}  // namespace

// Retention comes first, so expired rows are gone before the window is summed. No transaction
// spans the steps: each delete commits by itself and each insert function opens its own. Without
// withDeletes the raw rows stay and the same window can be merged again.
void mergeBySql(KeyedConnection& db, const std::set<std::string>& knownApps, MergeWindow window,
                uint64_t retentionCutoff, bool withDeletes) {
  if (withDeletes) {
    for (const char* table : {"netflow_action_note", "app_action_note", "domain_action_note", "app_port_note",
                              "domain_zone_note", "app_file_record"}) {
      deleteBefore(db, table, retentionCutoff);
    }
  }
  const std::vector<AppTotals> apps = appTotals(db, knownApps, window);
  const std::vector<DomainTotals> domains = domainTotals(db, knownApps, window);
  // The stamp is the last millisecond inside the window, so the aggregate belongs to the period it
  // sums: a window from 0 to 3,600,000 gives 3,599,999. An empty result skips its transaction.
  if (!apps.empty()) insertAppRows(db, apps, window.end - 1);
  if (!domains.empty()) insertDomainRows(db, domains, window.end - 1);
  // Must follow the inserts, since it removes the rows they were summed from. It takes all earlier
  // rows, including those of unknown applications; rows stamped at window.end - 1 or later stay.
  if (withDeletes) deleteBefore(db, "netflow_action_note", window.end - 1);
}

namespace {

// Keeps the connection texts themselves, because a count alone could not tell a repeated
// connection from a new one. The set's size becomes the count.
struct Sums {
  uint64_t send = 0, recv = 0, duration = 0;
  std::unordered_set<std::string> connections;
};

// Every raw row is added twice, to app and to one entry of domains, so the domains' traffic adds
// up to the application's.
struct AppGroup {
  Sums app;
  std::unordered_map<std::string, Sums> domains;
};

// Adds the time since the last lap to one field of the steps, if wanted.
class StepClock {
 public:
  explicit StepClock(OnePassSteps* steps) : steps_(steps), last_(std::chrono::steady_clock::now()) {}
  // The start of the next lap moves even when no steps are wanted, and a field can be given more
  // than one lap because the time is added to it.
  void lap(double OnePassSteps::*field) {
    const auto now = std::chrono::steady_clock::now();
    if (steps_) steps_->*field += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  OnePassSteps* steps_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

// Retention runs ahead of the transaction, each delete with its own commit. Reading, inserting and
// the final delete share one transaction, so the raw rows disappear together with the arrival of
// their aggregates. steps may be null.
void mergeOnePass(KeyedConnection& db, const std::set<std::string>& knownApps, MergeWindow window,
                  uint64_t retentionCutoff, OnePassSteps* steps) {
  StepClock clock(steps);
  for (const char* table : {"netflow_action_note", "app_action_note", "domain_action_note", "app_port_note",
                            "domain_zone_note", "app_file_record"}) {
    deleteBefore(db, table, retentionCutoff);
  }
  clock.lap(&OnePassSteps::retention);
  const uint64_t stamp = window.end - 1;
  db.exec("BEGIN");
  std::unordered_map<std::string, AppGroup> groups;
  {
    // The block closes this read before the inserts start. Grouping happens in the maps, so the
    // rows can come in any order.
    Statement read(db.get(),
                   "SELECT appid, domain, link_time, pid, prot, local_port, remote_port, local_ip, remote_ip, "
                   "send_flow, recv_flow, duration FROM netflow_action_note WHERE timestamp >= ? AND timestamp < ?");
    read.bind(1, window.start);
    read.bind(2, window.end);
    while (read.step()) {
      std::string appid = read.columnText(0);
      // Checked before any text is built, so rows of unknown applications cost little and create
      // no group.
      if (!knownApps.count(appid)) continue;
      const std::string domain = read.columnText(1);
      // Every field of the connection but the link time, then the link time
      // in front for the application's count.
      const std::string rest = std::to_string(read.columnInt(3)) + std::to_string(read.columnInt(4)) +
                               std::to_string(read.columnInt(5)) + std::to_string(read.columnInt(6)) +
                               read.columnText(7) + read.columnText(8);
      const uint64_t send = columnUint(read, 9), recv = columnUint(read, 10), duration = columnUint(read, 11);
      AppGroup& group = groups[appid];
      for (Sums* sums : {&group.app, &group.domains[domain]}) {
        sums->send += send;
        sums->recv += recv;
        sums->duration += duration;
      }
      // Two connections that differ in link time alone count as 2 for the application and as 1 for
      // the domain.
      group.app.connections.insert(std::to_string(read.columnInt(2)) + rest);
      group.domains[domain].connections.insert(domain + rest);
    }
  }
  clock.lap(&OnePassSteps::reading);
  {
    Statement insert(db.get(),
                     "INSERT INTO app_action_note (appid, timestamp, send_flow, recv_flow, duration, count, block, "
                     "pass, file_count, app_inc, opccu_inc) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0)");
    // The map's order is arbitrary, and so is the order of the stored rows.
    for (const auto& [appid, group] : groups) {
      insert.bind(1, appid);
      insert.bind(2, stamp);
      insert.bind(3, group.app.send);
      insert.bind(4, group.app.recv);
      insert.bind(5, group.app.duration);
      insert.bind(6, static_cast<uint64_t>(group.app.connections.size()));
      insert.run();
    }
  }
  {
    Statement insert(db.get(),
                     "INSERT INTO domain_action_note (appid, domain, timestamp, send_flow, recv_flow, duration, "
                     "count) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& [appid, group] : groups) {
      for (const auto& [domain, sums] : group.domains) {
        insert.bind(1, appid);
        insert.bind(2, domain);
        insert.bind(3, stamp);
        insert.bind(4, sums.send);
        insert.bind(5, sums.recv);
        insert.bind(6, sums.duration);
        insert.bind(7, static_cast<uint64_t>(sums.connections.size()));
        insert.run();
      }
    }
  }
  clock.lap(&OnePassSteps::inserting);
  deleteBefore(db, "netflow_action_note", stamp);
  // The commit falls into the deleting lap, so that step also carries the cost of making the
  // inserts permanent.
  db.exec("COMMIT");
  clock.lap(&OnePassSteps::deleting);
}

// Writes each aggregate as one line of text without its timestamp, so merges with different stamps
// can still compare equal. Duplicates are kept, which lets a row written twice show up.
std::vector<std::string> aggregateRows(KeyedConnection& db) {
  std::vector<std::string> out;
  {
    Statement st(db.get(), "SELECT appid, send_flow, recv_flow, duration, count FROM app_action_note");
    while (st.step()) {
      out.push_back(st.columnText(0) + " " + st.columnText(1) + " " + st.columnText(2) + " " + st.columnText(3) +
                    " " + st.columnText(4));
    }
  }
  {
    Statement st(db.get(),
                 "SELECT appid, domain, send_flow, recv_flow, duration, count FROM domain_action_note");
    while (st.step()) {
      out.push_back(st.columnText(0) + " " + st.columnText(1) + " " + st.columnText(2) + " " + st.columnText(3) +
                    " " + st.columnText(4) + " " + st.columnText(5));
    }
  }
  // Sorting removes the difference between SQLite's group order and the hash maps' order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ymbench::baseline
