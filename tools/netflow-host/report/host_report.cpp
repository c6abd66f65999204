/*
 * Regroups a collected report from applications with their peers into hosts with their
 * applications, and writes the result as JSON, CSV or a terminal table. groupByHost does the
 * summing and sorting; the three writers walk the finished HostReport in its order. Peer names
 * must be attached to the report beforehand, since a peer's first name decides its host. Totals
 * are sums over the peers still listed, so peers filtered out earlier do not count in them.
 */
#include "report/host_report.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "command_line/time_range.h"
#include "output/csv.h"
#include "output/text_format.h"

namespace netflowhost {

namespace {

// The rank behind both busiest-first orders: 10 sent and 90 received rank level with 50 and 50.
uint64_t bytesOf(const HostTraffic& t) { return t.sent + t.received; }

// Peer summaries already hold merged and unmerged traffic together, so adding DomainLine::unmerged
// as well would count that part twice.
void add(HostTraffic& into, const ymnetflowaction::DomainActionSummary& s) {
  into.sent += s.send_flow;
  into.received += s.recv_flow;
  into.count += s.count;
  into.duration += s.duration;
}

nlohmann::json trafficJson(const HostTraffic& t) {
  return {{"send_flow", t.sent}, {"recv_flow", t.received}, {"count", t.count}, {"duration", t.duration}};
}

std::string joined(const std::vector<std::string>& texts, const char* between) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : between) + t;
  return out;
}

}  // namespace

HostReport groupByHost(const Report& report) {
  HostReport out;
  out.user = report.user;
  out.start = report.start;
  out.end = report.end;
  // Holds positions in out.hosts, not pointers, because push_back may move the lines. The
  // positions are good only until the hosts are sorted, after the last lookup.
  std::map<std::string, size_t> index;
  for (const AppLine& app : report.apps) {
    // The application's peers come busiest first, so its addresses under
    // each host keep that order.
    for (const DomainLine& peer : app.domains) {
      const bool named = !peer.names.empty();
      const std::string host = named ? peer.names.front() : peer.domain;
      // A name and an address never share a group, even if they look alike.
      const std::string key = std::string(named ? "n" : "a") + host;
      // The current size is the place a new line will take, so a fresh entry needs its push_back
      // before the lookup through at->second.
      auto [at, fresh] = index.try_emplace(key, out.hosts.size());
      if (fresh) {
        HostLine line;
        line.host = host;
        line.named = named;
        out.hosts.push_back(std::move(line));
      }
      HostLine& line = out.hosts[at->second];
      // Several applications may have reached the same address, so the host lists it once. The
      // application's own list below needs no such check, because collectReport gives each domain
      // once per application.
      if (std::find(line.addresses.begin(), line.addresses.end(), peer.domain) == line.addresses.end()) {
        line.addresses.push_back(peer.domain);
      }
      auto mine = std::find_if(line.apps.begin(), line.apps.end(), [&](const HostApp& a) { return a.id == app.id; });
      if (mine == line.apps.end()) {
        line.apps.push_back(HostApp{app.id, app.name, {}, {}});
        // The push_back may have moved the applications and left the old iterator invalid, so it
        // is taken again.
        mine = std::prev(line.apps.end());
      }
      mine->addresses.push_back(peer.domain);
      add(mine->traffic, peer.summary);
      add(line.traffic, peer.summary);
    }
  }
  for (HostLine& line : out.hosts) {
    std::stable_sort(line.apps.begin(), line.apps.end(),
                     [](const HostApp& a, const HostApp& b) { return bytesOf(a.traffic) > bytesOf(b.traffic); });
  }
  std::stable_sort(out.hosts.begin(), out.hosts.end(), [](const HostLine& a, const HostLine& b) {
    if (bytesOf(a.traffic) != bytesOf(b.traffic)) return bytesOf(a.traffic) > bytesOf(b.traffic);
    return a.host < b.host;
  });
  return out;
}

nlohmann::json hostReportJson(const HostReport& report) {
  // Starting from json::array() makes an empty list come out as [] and not null.
  nlohmann::json hosts = nlohmann::json::array();
  for (const HostLine& line : report.hosts) {
    nlohmann::json apps = nlohmann::json::array();
    for (const HostApp& app : line.apps) {
      apps.push_back({{"id", app.id}, {"name", app.name}, {"addresses", app.addresses},
                      {"summary", trafficJson(app.traffic)}});
    }
    hosts.push_back({{"host", line.host}, {"named", line.named}, {"addresses", line.addresses},
                     {"summary", trafficJson(line.traffic)}, {"apps", apps}});
  }
  return {{"user", report.user}, {"start", report.start}, {"end", report.end}, {"hosts", hosts}};
}

std::string hostReportCsv(const HostReport& report) {
  using N = CsvCell;
  // Host rows and their application rows share these columns; record tells them apart.
  // Applications with 300 and 200 bytes sent follow a host row of 500, so a sum over both kinds of
  // row counts the traffic twice.
  std::string out = csvRow({"record", "host", "named", "addresses", "app_id", "app_name", "send_flow", "recv_flow",
                            "count", "duration", "user", "range_start", "range_end"});
  const N user(report.user);
  const N start = N::number(report.start), end = N::number(report.end);
  for (const HostLine& line : report.hosts) {
    const HostTraffic& t = line.traffic;
    out += csvRow({N::figure("host"), line.host, N::figure(line.named ? "true" : "false"),
                   joined(line.addresses, " "), "", "", N::number(t.sent), N::number(t.received),
                   N::number(t.count), N::number(t.duration), user, start, end});
    for (const HostApp& app : line.apps) {
      const HostTraffic& a = app.traffic;
      out += csvRow({N::figure("app"), line.host, N::figure(line.named ? "true" : "false"),
                     joined(app.addresses, " "), app.id, app.name, N::number(a.sent), N::number(a.received),
                     N::number(a.count), N::number(a.duration), user, start, end});
    }
  }
  return out;
}

void printHostReport(std::ostream& out, const HostReport& report, bool utc) {
  constexpr size_t kLineWidth = 80;
  // The space in front keeps neighbouring figures apart even when one fills its column. A row
  // takes 34 + 11 + 11 + 7 + 12 = 75 columns, within kLineWidth.
  auto column = [](const std::string& text, size_t width) { return " " + padLeft(text, width); };
  out << "Hosts contacted by user " << terminalText(report.user) << "\n"
      << formatTime(report.start, utc) << " to " << formatTime(report.end, utc) << " (" << zoneLabel(report.end, utc)
      << "), " << formatDuration(report.end - report.start) << "\n\n";
  if (report.hosts.empty()) {
    out << "No host has traffic in this range.\n";
    return;
  }
  out << padRight("HOST", 34) << column("SENT", 10) << column("RECEIVED", 10) << column("CONNS", 6)
      << column("DURATION", 11) << "\n";
  out << "  " << padRight("APPLICATION", 32) << "\n\n";
  for (const HostLine& line : report.hosts) {
    const std::string host = terminalText(line.host);
    // A host name is never cut: one too wide has a line of its own.
    if (displayWidth(host) > 34) out << host << "\n";
    out << padRight(displayWidth(host) > 34 ? "" : host, 34) << column(formatBytes(line.traffic.sent), 10)
        << column(formatBytes(line.traffic.received), 10) << column(std::to_string(line.traffic.count), 6)
        << column(formatDuration(line.traffic.duration), 11) << "\n";
    // An unnamed host has just one address, which is the host itself, so a list would only repeat
    // it.
    if (line.named) out << wrapText("addresses " + terminalText(joined(line.addresses, ", ")), kLineWidth, "  ");
    for (const HostApp& app : line.apps) {
      const std::string name = terminalText(app.name) + " (" + terminalText(app.id) + ")";
      if (displayWidth(name) > 32) out << "  " << name << "\n";
      // Two columns of indent and 32 of name equal the host's 34, which keeps the figures of both
      // kinds of row in line.
      out << "  " << padRight(displayWidth(name) > 32 ? "" : name, 32) << column(formatBytes(app.traffic.sent), 10)
          << column(formatBytes(app.traffic.received), 10) << column(std::to_string(app.traffic.count), 6)
          << column(formatDuration(app.traffic.duration), 11) << "\n";
    }
    out << "\n";
  }
}

}  // namespace netflowhost
