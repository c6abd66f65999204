/*
 * Turns the monitor's export options into a running metrics server and an IPFIX exporter, and
 * feeds both from each recorded interval. exportOptions checks the command line and throws
 * UsageError before anything starts; the constructor then builds just what was asked for, so a
 * null metrics_ or exporter_ means that export is off. interval walks the increment list once and
 * fills one batch for each export that is on. Merge times reach the metrics by another path: a log
 * observer knows the add-in's messages by their prefix and holds the start in mergeStarted_ until
 * the end arrives.
 */
#include "monitor/monitor_exports.h"

#include <cstring>

#include "export/ipfix_exporter.h"
#include "export/monitor_metrics.h"
#include "failure.h"
#include "ym/clock.h"
#include "ymapps/ymapps.h"
#include "ymcore/siblings.h"
#include "ymcore_control.h"
#include "ymnetflow/remote_zone.h"
#include "ymnetflow/skipped_remote.h"

namespace netflowhost {

namespace {

// The most applications with series of their own that --metrics-apps takes.
constexpr uint64_t kMostOwnSeries = 100000;

// The cast comes before the division, so the milliseconds survive: 1500 gives 1.5, not 1.
double secondsNow() { return static_cast<double>(ym::nowMs()) / 1000; }

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Finds the colon that ends the host, then checks both halves. "[::1]:9100" gives "::1" and 9100,
// while "::1:9100" is refused because its last colon could belong to the address. On failure host
// may already be overwritten; port is written only on success.
bool splitHostPort(const std::string& text, std::string& host, uint16_t& port, std::string& whyNot) {
  size_t colon = std::string::npos;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // The size test must come before the look at the next character: "[::1]" has nothing after its
    // bracket and stops there.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      whyNot = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) {
      whyNot = "the port is missing (HOST:PORT)";
      return false;
    }
    host = text.substr(0, colon);
    if (host.find(':') != std::string::npos) {
      whyNot = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
  }
  const std::string digits = text.substr(colon + 1);
  if (host.empty()) {
    whyNot = "the host is missing (HOST:PORT)";
    return false;
  }
  // The tests run in this order for a reason: with one to five digits and nothing else, std::stoul
  // can neither throw nor overflow. "70000" passes the first three and fails the last.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(digits) > 65535) {
    whyNot = "the port must be a number from 0 to 65535, not \"" + digits + "\"";
    return false;
  }
  port = static_cast<uint16_t>(std::stoul(digits));
  return true;
}

// Options that only qualify another one are refused when that one is absent, so a mistyped command
// line fails instead of being quietly ignored.
MonitorExportOptions exportOptions(const CommandLine& line) {
  MonitorExportOptions options;
  const bool secured = line.has("--tls-cert") || line.has("--tls-key") || line.has("--token-file") ||
                       line.has("--client-ca");
  if (const auto given = line.value("--metrics")) {
    ServeSettings s;
    std::string host, whyNot;
    uint16_t port = 0;
    // Port 0 is let through here, unlike for --ipfix below.
    if (!splitHostPort(*given, host, port, whyNot)) throw UsageError("monitor: --metrics " + *given + ": " + whyNot);
    s.address = host;
    s.port = port;
    s.page = false;
    s.command = "monitor";
    s.access.tlsCertificate = line.value("--tls-cert").value_or("");
    s.access.tlsKey = line.value("--tls-key").value_or("");
    s.access.token = line.value("--token-file").value_or("");
    s.access.clientCa = line.value("--client-ca").value_or("");
    if (const std::string problem = accessProblem(s, "--metrics"); !problem.empty()) throw UsageError(problem);
    options.metrics = s;
  } else if (secured) {
    throw UsageError("monitor: --tls-cert, --tls-key, --token-file and --client-ca secure --metrics, which is not given");
  }
  if (const auto apps = line.number("--metrics-apps")) {
    if (!line.has("--metrics")) throw UsageError("monitor: --metrics-apps bounds --metrics, which is not given");
    // The message spells out the bound, so it has to change together with kMostOwnSeries.
    if (*apps < 1 || *apps > kMostOwnSeries) throw UsageError("monitor: --metrics-apps must be 1 to 100000");
    options.ownSeries = *apps;
  }
  // Checked even without --ipfix, so a bad protocol is reported before the missing collector is.
  const std::string protocol = line.value("--ipfix-protocol").value_or("udp");
  if (protocol != "udp" && protocol != "tcp") {
    throw UsageError("monitor: --ipfix-protocol must be udp or tcp, not \"" + protocol + "\"");
  }
  if (const auto given = line.value("--ipfix")) {
    std::string host, whyNot;
    uint16_t port = 0;
    if (!splitHostPort(*given, host, port, whyNot)) throw UsageError("monitor: --ipfix " + *given + ": " + whyNot);
    if (port == 0) throw UsageError("monitor: --ipfix " + *given + ": a collector's port cannot be 0");
    options.ipfixHost = host;
    options.ipfixPort = port;
    options.ipfixTcp = protocol == "tcp";
  } else if (line.has("--ipfix-protocol") || line.has("--ipfix-template-refresh")) {
    throw UsageError("monitor: --ipfix-protocol and --ipfix-template-refresh go with --ipfix, which is not given");
  }
  // Has to follow the --ipfix block, which sets ipfixTcp. Past that block a given refresh also
  // implies that --ipfix was given.
  if (const auto refresh = line.number("--ipfix-template-refresh")) {
    if (*refresh < 1 || *refresh > 86400) throw UsageError("monitor: --ipfix-template-refresh must be 1 to 86400");
    if (options.ipfixTcp) throw UsageError("monitor: --ipfix-template-refresh is for UDP; over TCP templates go once per connection");
    options.templateRefreshSeconds = *refresh;
  }
  return options;
}

// The order matters: metrics_ must exist before the server can ask for an exposition, and before
// the observer is set, since observeLog uses metrics_ without a null check.
MonitorExports::MonitorExports(const MonitorExportOptions& options, const std::string& source, std::ostream& notes) {
  if (options.metrics) {
    metrics_ = std::make_unique<MonitorMetrics>(options.ownSeries, source, secondsNow());
    MonitorMetrics* metrics = metrics_.get();
    ServeSettings settings = *options.metrics;
    // The callback holds a plain pointer and no ownership, so metrics_ has to outlive server_.
    settings.metrics = [metrics] { return metrics->exposition(); };
    server_ = startServer(settings, ReportReader(), notes);
    ymcore_ctl_set_log_observer(&MonitorExports::observeLog, this);
  }
  if (options.ipfixHost) {
    IpfixSettings settings;
    settings.host = *options.ipfixHost;
    settings.port = options.ipfixPort;
    settings.protocol = options.ipfixTcp ? capture::LinkProtocol::tcp : capture::LinkProtocol::udp;
    settings.templateRefresh = std::chrono::seconds(options.templateRefreshSeconds);
    exporter_ = std::make_unique<IpfixExporter>(settings);
    notes << "monitor: IPFIX records to " << settings.host << " port " << settings.port << " over "
          << (options.ipfixTcp ? "TCP" : "UDP") << "\n";
  }
}

MonitorExports::~MonitorExports() {
  // Unhooked first, so that later log messages are not sent to an object being taken apart.
  // server_ is then reset while metrics_, which its callback reads, still exists.
  if (metrics_) ymcore_ctl_set_log_observer(nullptr, nullptr);
  exporter_.reset();
  server_.reset();
}

// The add-in's merge logs its privacy counts first and "NetflowAddin::merge
// end" last; a merge that stops at a guard logs why and ends there.
void MonitorExports::observeLog(int32_t, const char*, const char* message, void* context) {
  // The context is the object registered in the constructor. The general "NetflowAddin::merge"
  // prefix in the last branch also matches the end and guard messages, so those have to be tested
  // first.
  auto* self = static_cast<MonitorExports*>(context);
  if (startsWith(message, "NetflowAddin::merge end")) {
    const double now = secondsNow();
    // An end whose start was not seen counts as a merge of zero length. With a start at 10.0 and
    // an end at 12.5, mergeDone gets both times.
    self->metrics_->mergeDone(self->mergeStarted_.value_or(now), now);
    self->mergeStarted_.reset();
  } else if (startsWith(message, "NetflowAddin::merge, start >= end_") ||
             startsWith(message, "NetflowAddin::merge, window already merged")) {
    // A merge stopped by a guard has no end message; forgetting its start keeps the next merge
    // from being timed from here.
    self->mergeStarted_.reset();
  } else if (!self->mergeStarted_ &&
             (startsWith(message, "NetflowAddin::initPrivacy") || startsWith(message, "NetflowAddin::privacy") ||
              startsWith(message, "NetflowAddin::merge"))) {
    // Only the first message of a merge sets the start, because the branch needs mergeStarted_ to
    // be empty.
    self->mergeStarted_ = secondsNow();
  }
}

// list and kept run in step, and kept holds indexes into deltas: if the second of three deltas was
// left out, kept is {0, 2} and list[1] belongs to deltas[2]. Both must come from the same call of
// the increment writer.
void MonitorExports::interval(const std::vector<capture::FlowDelta>& deltas, const std::vector<size_t>& kept,
                              const nlohmann::json& list, uint64_t intervalMs, uint64_t tracked,
                              uint64_t unattributedBytes, int64_t nowMs) {
  if (!any()) return;
  ipgeo::IYmIPGeo* geo = nullptr;
  if (metrics_) {
    // Only the metrics need zones, so the lookup is skipped for IPFIX alone. geo stays null when
    // the function is not found.
    if (auto getIpGeo = ym::siblingFunction<YmGetIPGeoFn>(YMAPPS_MODULE, "GetIPGeo")) geo = getIpGeo();
  }
  std::vector<ConnectionTraffic> traffic;
  std::vector<FlowRecord> records;
  uint64_t rows = 0;
  for (size_t i = 0; i < list.size() && i < kept.size(); ++i) {
    const nlohmann::json& increment = list[i];
    const capture::FlowDelta& delta = deltas[kept[i]];
    const std::string remote = increment["remoteIP"].get<std::string>();
    // What the add-in never stores is never exported either.
    if (ymnetflowaction::isSkippedRemote(remote)) continue;
    ++rows;
    const std::string application = increment["softwareID"].get<std::string>();
    if (metrics_) {
      ConnectionTraffic c;
      // The cookie names the socket; the peer's address and port keep apart the traffic of one
      // socket that talks to several peers.
      c.key = std::to_string(delta.end.cookie) + " " + remote + " " + std::to_string(delta.end.remotePort);
      c.application = application;
      c.zone = ymnetflowaction::zoneOf(remote, geo);
      c.bytes = {delta.sent, delta.received};
      traffic.push_back(std::move(c));
    }
    if (exporter_) {
      FlowRecord r;
      const bool v4 = increment["ipFamily"].get<int>() == 2;
      r.v6 = !v4;
      // An IPv4-mapped peer goes as IPv4, as the increment names it.
      const size_t from = v4 && delta.end.family == 6 ? 12 : 0;
      std::copy(delta.end.local.begin() + static_cast<long>(from), delta.end.local.end(), r.local.begin());
      std::copy(delta.end.remote.begin() + static_cast<long>(from), delta.end.remote.end(), r.remote.begin());
      r.localPort = delta.end.localPort;
      r.remotePort = delta.end.remotePort;
      r.protocol = delta.end.protocol;
      r.sentBytes = delta.sent;
      r.receivedBytes = delta.received;
      r.sentPackets = delta.sentPackets;
      r.receivedPackets = delta.receivedPackets;
      r.startMs = static_cast<uint64_t>(delta.firstSeenMs);
      r.endMs = static_cast<uint64_t>(nowMs);
      r.pid = delta.pid;
      r.application = application;
      r.executable = delta.executable;
      records.push_back(std::move(r));
    }
  }
  if (exporter_) {
    // records is moved away here and must not be used further down.
    exporter_->offer(std::move(records));
  }
  if (metrics_) {
    // Called even when traffic is empty, so a quiet interval still reports its length and tracked
    // connections.
    metrics_->addInterval(traffic, intervalMs, tracked, rows, unattributedBytes, static_cast<double>(nowMs) / 1000);
    if (exporter_) {
      // The exporter's health shows up only in the metrics, so it is passed on only when both
      // exports run.
      const IpfixCounts c = exporter_->counts();
      metrics_->exportHealth({c.exported, c.dropped, c.failures, c.queued});
    }
  }
}

}  // namespace netflowhost
