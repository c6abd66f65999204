// The per-domain counts of NetworkActionDB: once a second domain of one
// application and range is asked, every domain of it is counted in one pass
// over its detail rows, and an answer is kept for the question that follows
// it while the file stays as it was.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "storage/network_action_db.h"
#include "storage/operation_frame.h"

namespace ymnetflowaction {

namespace {

// SQL SUM arrives as a double; out-of-range values are clamped rather than
// converted with undefined behaviour.
uint64_t truncateSum(double sum) {
  if (!(sum > 0)) return 0;
  if (sum >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(sum);
}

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

}  // namespace ymnetflowaction
