/*
 * Collects what the recording loop reports and renders it as the text of a metrics page. Each
 * interval adds its connections' bytes to the per-application counters, replaces the last-interval
 * sums behind the rates, and notes which connection keys were seen, so that a connection spanning
 * many intervals is counted once. Merge and export reports arrive on their own and update separate
 * fields. One mutex covers the changing state, counters_ included, which has no lock of its own.
 */
#include "export/monitor_metrics.h"

namespace netflowhost {

namespace {

constexpr double kForgetConnectionSeconds = 3600;

}  // namespace

// Pruning is timed from the start, so startSeconds and the nowSeconds of addInterval must come
// from one clock; the first prune comes 60 seconds later at the earliest.
MonitorMetrics::MonitorMetrics(size_t ownSeries, std::string source, double startSeconds)
    : counters_(ownSeries), source_(std::move(source)), startSeconds_(startSeconds), lastPrune_(startSeconds) {}

void MonitorMetrics::addInterval(const std::vector<ConnectionTraffic>& connections, uint64_t intervalMs,
                                 uint64_t tracked, uint64_t rowsHanded, uint64_t unattributedBytes, double nowSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++intervals_;
  lastInterval_ = {};
  for (const ConnectionTraffic& c : connections) {
    // The insertion reports true for a key not yet in the map and otherwise just renews its
    // interval number. A key seen in intervals 1, 2 and 3 adds 1, 0 and 0 connections, and a key
    // given twice in one interval also counts once.
    const bool fresh = seen_.insert_or_assign(c.key, intervals_).second;
    counters_.add(c.application, c.zone, c.bytes, fresh ? 1 : 0);
    lastInterval_.sent += c.bytes.sent;
    lastInterval_.received += c.bytes.received;
  }
  lastIntervalMs_ = intervalMs;
  // This figure and unattributedBytes are standing values that replace the old ones, while
  // rowsHanded is the interval's own share and is added: 5 rows, then 3, make 8.
  tracked_ = tracked;
  rowsHanded_ += rowsHanded;
  rowsSinceMerge_ += rowsHanded;
  unattributed_ = unattributedBytes;
  // Connections idle for an hour are forgotten, so that the set stays as
  // large as the connections of the last hour.
  if (nowSeconds - lastPrune_ >= 60 && intervalMs > 0) {
    // Age is measured in intervals, taking each to be as long as this one. At 1000 ms an hour is
    // 3600 intervals: a key last seen in interval 100 survives a prune in interval 3700 (3600 is
    // not more than 3600) and goes in 3701.
    const uint64_t idle = static_cast<uint64_t>(kForgetConnectionSeconds * 1000 / static_cast<double>(intervalMs));
    for (auto it = seen_.begin(); it != seen_.end();) {
      it = intervals_ - it->second > idle ? seen_.erase(it) : std::next(it);
    }
    lastPrune_ = nowSeconds;
  }
}

void MonitorMetrics::mergeDone(double startSeconds, double endSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++merges_;
  lastMergeEnd_ = endSeconds;
  lastMergeSeconds_ = endSeconds - startSeconds;
  // Rows handed over before the merge ended are in its window or below it.
  rowsSinceMerge_ = 0;
}

void MonitorMetrics::exportHealth(const ExportHealth& health) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the whole report, and three of its fields are exposed as counters, so the caller must
  // pass running totals, not increments.
  export_ = health;
}

std::string MonitorMetrics::exposition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ExpositionWriter out;
  counters_.write(out);
  // Before the first interval the length is 0, and the 1 avoids dividing by it, giving rates of 0.
  // Later, 1500 bytes in a 500 ms interval read as 3000 per second.
  const double seconds = lastIntervalMs_ ? static_cast<double>(lastIntervalMs_) / 1000 : 1;
  out.family("netflow_capture_sent_bytes_per_second", MetricType::gauge,
             "Payload bytes sent per second over the capture's last interval, every application together.");
  out.sample("netflow_capture_sent_bytes_per_second", {}, static_cast<double>(lastInterval_.sent) / seconds);
  out.family("netflow_capture_received_bytes_per_second", MetricType::gauge,
             "Payload bytes received per second over the capture's last interval, every application together.");
  out.sample("netflow_capture_received_bytes_per_second", {}, static_cast<double>(lastInterval_.received) / seconds);
  out.family("netflow_capture_connections_tracked", MetricType::gauge, "Connections the capture tracks now.");
  out.sample("netflow_capture_connections_tracked", {}, tracked_);
  out.family("netflow_capture_intervals_total", MetricType::counter, "Reads of the capture handed to the add-in.");
  out.sample("netflow_capture_intervals_total", {}, intervals_);
  out.family("netflow_capture_source_info", MetricType::gauge,
             "The capture's source: ebpf (every TCP and UDP byte) or sockdiag (TCP socket polling).");
  out.sample("netflow_capture_source_info", {{"source", source_}}, uint64_t{1});
  out.family("netflow_capture_unowned_bytes_total", MetricType::counter,
             "Payload bytes of connections without an owner, left out of the history.");
  out.sample("netflow_capture_unowned_bytes_total", {}, unattributed_);
  out.family("netflow_rows_handed_total", MetricType::counter,
             "Detail rows handed to the add-in (connections with bytes to a remote address it stores).");
  out.sample("netflow_rows_handed_total", {}, rowsHanded_);
  out.family("netflow_rows_waiting_for_merge", MetricType::gauge,
             "Detail rows handed to the add-in since its last merge ended.");
  out.sample("netflow_rows_waiting_for_merge", {}, rowsSinceMerge_);
  out.family("netflow_merges_total", MetricType::counter, "Merges of detail into aggregates the add-in finished.");
  out.sample("netflow_merges_total", {}, merges_);
  // Left out until a merge has ended, since a timestamp of 0 would read as a merge in 1970.
  if (lastMergeEnd_) {
    out.family("netflow_last_merge_timestamp_seconds", MetricType::gauge,
               "When the add-in's last merge ended (seconds since 1970, UTC).");
    out.sample("netflow_last_merge_timestamp_seconds", {}, *lastMergeEnd_);
    out.family("netflow_last_merge_duration_seconds", MetricType::gauge, "How long the add-in's last merge took.");
    out.sample("netflow_last_merge_duration_seconds", {}, lastMergeSeconds_);
  }
  if (export_) {
    out.family("netflow_ipfix_records_exported_total", MetricType::counter,
               "Flow records sent to the IPFIX collector in messages that went whole.");
    out.sample("netflow_ipfix_records_exported_total", {}, export_->exported);
    out.family("netflow_ipfix_records_dropped_total", MetricType::counter,
               "Flow records dropped because the export's queue was full (the collector slow or gone).");
    out.sample("netflow_ipfix_records_dropped_total", {}, export_->dropped);
    out.family("netflow_ipfix_failures_total", MetricType::counter,
               "Connections to the collector or sends that failed.");
    out.sample("netflow_ipfix_failures_total", {}, export_->failures);
    out.family("netflow_ipfix_records_queued", MetricType::gauge, "Flow records waiting to be sent.");
    out.sample("netflow_ipfix_records_queued", {}, export_->queued);
  }
  out.family("process_start_time_seconds", MetricType::gauge,
             "When the monitor started (seconds since 1970, UTC); its counters count from then.");
  out.sample("process_start_time_seconds", {}, startSeconds_);
  return out.take();
}

}  // namespace netflowhost
