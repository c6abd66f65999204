/*
 * Turns a history that shrinks into counters that only grow. A scrape enters through exposition,
 * which under the mutex either returns the cached text or calls refresh; refresh opens a session,
 * totals the stored traffic per application and zone since the origin, and passes each total
 * through advance, which yields only the increase to add to the counters. The series map carries
 * each counter's state from one reading to the next and across a move of the origin. A reading
 * that throws still leads to a new text, built from the figures held so far.
 */
#include "export/history_metrics.h"

#include <algorithm>
#include <set>

#include "report/report.h"

namespace netflowhost {

namespace {

using ymnetflowaction::AppNetflowAction;

// The history keeps seven days, counted from a local midnight: an origin
// younger than six days is never reached by the deletion.
constexpr uint64_t kOriginAgeMs = 6ull * 24 * 3600 * 1000;

// Takes ownership of `array`, which may be null, and appends the ids not yet in `ids`. Calling it
// for both application lists therefore gives each application once, in the order first seen.
void collectIds(ymnetflowaction::AppDataArray* array, std::vector<std::string>& ids) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(array);
  for (int32_t i = 0; owned && i < owned->size(); ++i) {
    const ymnetflowaction::AppData* app = owned->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    if (!info) continue;
    // The id is copied before the release, since the pointer belongs to `info`. Each appInfo()
    // result is released here once, also when its id turns out empty and is skipped.
    const std::string id = info->id() ? info->id() : "";
    info->release();
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

// The first zone the history knows for a remote name of the application.
std::string zoneOfDomain(AppNetflowAction& facade, const std::string& app, const std::string& domain, uint64_t start) {
  auto zones = Ym::RefPtr<ymnetflowaction::AppStringArray>::adopt(facade.getDomainZones(app, domain, start));
  for (int32_t i = 0; zones && i < zones->size(); ++i) {
    if (const ymnetflowaction::AppString* zone = zones->at(static_cast<uint32_t>(i))) return zone->value();
  }
  return "";
}

}  // namespace

// Two sources are added per application: the merged aggregates, then the detail rows no merge has
// covered. An application listed by either query gets an entry even if all its figures are zero.
std::map<std::string, HistoryTraffic> readHistoryTraffic(AppNetflowAction& facade, uint64_t start, uint64_t end) {
  std::vector<std::string> ids;
  collectIds(facade.getActionApps(start, end), ids);
  collectIds(facade.getNetflowApps(start, end), ids);
  std::map<std::string, HistoryTraffic> traffic;
  for (const std::string& id : ids) {
    HistoryTraffic& t = traffic[id];
    // Zeroed first, because the call's result is not looked at: a summary left unfilled counts as
    // no traffic.
    ymnetflowaction::AppActionSummary merged{};
    facade.getAppSummary(id, start, end, merged);
    t.bytes = {merged.send_flow, merged.recv_flow};
    t.connections = merged.count;
    auto domains = Ym::RefPtr<ymnetflowaction::DomainActionArray>::adopt(facade.getDomainActions(id, start, end));
    // Remembers the zone per remote name, so several rows for one domain cost a single zone query.
    // A name without a known zone is kept under the empty zone.
    std::map<std::string, std::string> zoneOf;
    for (int32_t i = 0; domains && i < domains->size(); ++i) {
      const ymnetflowaction::DomainAction* row = domains->at(static_cast<uint32_t>(i));
      if (!row) continue;
      const std::string domain = row->domain();
      auto known = zoneOf.find(domain);
      if (known == zoneOf.end()) known = zoneOf.emplace(domain, zoneOfDomain(facade, id, domain, start)).first;
      ByteCounts& inZone = t.zones[known->second];
      inZone.sent += row->sendFlow();
      inZone.received += row->recvFlow();
    }
    // Several detail rows can belong to one connection, so distinct ids are counted: rows of
    // connections a, a and b raise unmergedRows by 3 but connections by 2.
    std::set<std::string> connections;
    for (const DetailRow& row : unmergedRows(facade, id, start, end)) {
      ++t.unmergedRows;
      t.bytes.sent += row.sendFlow;
      t.bytes.received += row.recvFlow;
      connections.insert(row.connection);
      ByteCounts& inZone = t.zones[row.zone];
      inZone.sent += row.sendFlow;
      inZone.received += row.recvFlow;
    }
    t.connections += connections.size();
  }
  return traffic;
}

HistoryMetrics::HistoryMetrics(Session session, size_t ownSeries, uint64_t originMs,
                               std::chrono::milliseconds refreshEvery)
    : session_(std::move(session)),
      counters_(ownSeries),
      originMs_(originMs),
      startSeconds_(static_cast<double>(originMs) / 1000),
      refreshEvery_(refreshEvery) {}

// Returns how much the exposed value grows for a new history figure. With base 40, read 10 and
// value 100, a figure of 90 gives 40 + 80 = 120 and returns 20; a figure of 50 gives only 80, so
// the value stays 100 and 0 is returned. Later figures add nothing until they pass the old high
// mark, so traffic that vanishes for a while and comes back is not counted twice.
uint64_t HistoryMetrics::advance(Series& series, uint64_t read) {
  const uint64_t grown = read > series.read ? read - series.read : 0;
  const uint64_t value = std::max(series.value, series.base + grown);
  const uint64_t added = value - series.value;
  series.value = value;
  return added;
}

// The caller must hold the mutex. The reading is complete before the first series is touched, so a
// throw from it leaves the counters as they were.
void HistoryMetrics::refresh(uint64_t nowMs) {
  const auto begun = std::chrono::steady_clock::now();
  auto facade = session_();
  // Decided before the reading but acted on after it, so that traffic up to now is still counted
  // from the old origin before that origin is given up.
  const bool moveOrigin = nowMs > originMs_ + kOriginAgeMs;
  // The end is exclusive; adding 1 takes in rows stamped with the present millisecond.
  const std::map<std::string, HistoryTraffic> traffic = readHistoryTraffic(*facade.get(), originMs_, nowMs + 1);
  uint64_t unmerged = 0;
  for (const auto& [id, t] : traffic) {
    unmerged += t.unmergedRows;
    const uint64_t sent = advance(series_[id + "\n>"], t.bytes.sent);
    const uint64_t received = advance(series_[id + "\n<"], t.bytes.received);
    const uint64_t connections = advance(series_[id + "\n#"], t.connections);
    counters_.add(id, "", {sent, received}, connections);
    for (const auto& [zone, bytes] : t.zones) {
      const uint64_t zoneSent = advance(series_[id + "\n>" + zone], bytes.sent);
      const uint64_t zoneReceived = advance(series_[id + "\n<" + zone], bytes.received);
      // The totals were added above; only the zone's share is added here.
      counters_.addZoneOnly(id, zone, {zoneSent, zoneReceived});
    }
  }
  unmergedRows_ = unmerged;
  if (moveOrigin) {
    // The new origin's figures become each series' base; the values stay.
    originMs_ = nowMs;
    // Rows stamped with the present millisecond were counted above and lie in the new range too.
    // Storing their figure as `read` keeps them from being added again: with a value of 500 and a
    // fresh figure of 20, a later figure of 50 gives 530.
    const auto fresh = readHistoryTraffic(*facade.get(), originMs_, nowMs + 1);
    for (auto& [key, s] : series_) {
      // Done for every series, including those absent from the fresh reading: they restart from a
      // figure of 0, and their next traffic counts in full.
      s.base = s.value;
      s.read = 0;
    }
    for (const auto& [id, t] : fresh) {
      series_[id + "\n>"].read = t.bytes.sent;
      series_[id + "\n<"].read = t.bytes.received;
      series_[id + "\n#"].read = t.connections;
      for (const auto& [zone, bytes] : t.zones) {
        series_[id + "\n>" + zone].read = bytes.sent;
        series_[id + "\n<" + zone].read = bytes.received;
      }
    }
  }
  // Set last, so after a throw the timestamp, duration and number of reads still describe the last
  // reading that succeeded.
  readSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  readAt_ = static_cast<double>(nowMs) / 1000;
  ++reads_;
}

std::string HistoryMetrics::exposition(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A steady clock measures the interval, so a change of the system time neither blocks nor
  // hastens a reading.
  if (!everRead_ || now - lastRead_ >= refreshEvery_) {
    try {
      refresh(nowMs);
    } catch (...) {
      // The last reading stands; the failure is counted and said.
      ++failedReads_;
    }
    // Set after a failure too: the next attempt waits for the interval like any other, rather than
    // every scrape repeating the queries.
    everRead_ = true;
    lastRead_ = now;
    ExpositionWriter out;
    counters_.write(out);
    out.family("netflow_history_unmerged_rows", MetricType::gauge,
               "Detail rows stored since the serve began that no merge has covered yet.");
    out.sample("netflow_history_unmerged_rows", {}, unmergedRows_);
    out.family("netflow_history_reads_total", MetricType::counter, "Readings of the history behind these counters.");
    out.sample("netflow_history_reads_total", {}, reads_);
    out.family("netflow_history_read_failures_total", MetricType::counter,
               "Readings of the history that failed (the counters keep the last reading).");
    out.sample("netflow_history_read_failures_total", {}, failedReads_);
    out.family("netflow_history_read_timestamp_seconds", MetricType::gauge,
               "When the history was last read (seconds since 1970, UTC).");
    out.sample("netflow_history_read_timestamp_seconds", {}, readAt_);
    out.family("netflow_history_read_duration_seconds", MetricType::gauge, "How long the last reading took.");
    out.sample("netflow_history_read_duration_seconds", {}, readSeconds_);
    out.family("process_start_time_seconds", MetricType::gauge,
               "When the serve started (seconds since 1970, UTC); its counters count the traffic stored since.");
    out.sample("process_start_time_seconds", {}, startSeconds_);
    text_ = out.take();
  }
  return text_;
}

}  // namespace netflowhost
