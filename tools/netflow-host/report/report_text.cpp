#include "report/report_text.h"

#include <ostream>

#include "command_line/time_range.h"
#include "output/text_format.h"
#include "report/bar_chart.h"
#include "report/peer_names.h"

namespace netflowhost {

namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kLineWidth = 80;

// Column widths. Every field after the first starts with one blank of its
// own, so a value wider than its column moves the rest of the row on
// rather than touching its neighbour.
constexpr size_t kAppName = 24;    // then sent 10, received 10, conns 6, duration 11, pass 5, block 5: 77
constexpr size_t kPeerName = 15;   // after two blanks: a dotted IPv4 address
constexpr size_t kPeerZones = 13;  // then ports 8, sent 10, received 10, conns 5, duration 11: 80
constexpr size_t kPeerPorts = 8;

std::string column(const std::string& text, size_t width) { return " " + padLeft(text, width); }

// The one place zone names reach the terminal. They arrive already in the
// reader's language (withZoneNames, views/view_commands.h).
std::string zoneText(const std::vector<std::string>& zones) {
  std::string out;
  for (const std::string& z : zones) out += (out.empty() ? "" : ", ") + (z.empty() ? std::string("-") : terminalText(z));
  return out.empty() ? "-" : out;
}

// A growth is printed signed. A size counted from zero is printed plain with the * of the
// footnote, but a negative one keeps the signed form, because the cast to uint64_t would turn -1
// into a huge number.
std::string sizeText(int64_t bytes, bool fromZero) {
  if (!fromZero) return formatSignedBytes(bytes);
  return (bytes < 0 ? formatSignedBytes(bytes) : formatBytes(static_cast<uint64_t>(bytes))) + "*";
}

void printHeader(std::ostream& out) {
  out << padRight("APPLICATION", kAppName) << column("SENT", 10) << column("RECEIVED", 10) << column("CONNS", 6)
      << column("DURATION", 11) << column("PASS", 5) << column("BLOCK", 5) << "\n";
  out << "  " << padRight("REMOTE NAME", kPeerName) << " " << padRight("ZONE", kPeerZones) << " "
      << padRight("PORTS", kPeerPorts) << column("SENT", 10) << column("RECEIVED", 10) << column("CONNS", 5)
      << column("DURATION", 11) << "\n\n";
}

// A remote name is an address, with the host names seen for it: never cut.
// One too wide for its column has a line of its own above its figures.
void printDomain(std::ostream& out, const DomainLine& d) {
  const auto& s = d.summary;
  const std::string name = terminalText(peerLabel(d));
  if (displayWidth(name) > kPeerName) out << "  " << name << "\n";
  out << "  " << padRight(displayWidth(name) > kPeerName ? "" : name, kPeerName) << " "
      << padRight(fitText(zoneText(d.zones), kPeerZones), kPeerZones) << " "
      << padRight(fitList(s.ports.empty() ? "-" : terminalText(s.ports), '/', kPeerPorts), kPeerPorts)
      << column(formatBytes(s.send_flow), 10) << column(formatBytes(s.recv_flow), 10)
      << column(std::to_string(s.count), 5) << column(formatDuration(s.duration), 11) << "\n";
}

// `trendNoted`: the report's note says where the trends come from.
void printApp(std::ostream& out, const AppLine& app, BucketSize bucketSize, bool trendNoted,
              const TextOptions& options) {
  const auto& s = app.summary;
  out << padRight(fitText(terminalText(app.name), kAppName), kAppName) << column(formatBytes(s.send_flow), 10)
      << column(formatBytes(s.recv_flow), 10) << column(std::to_string(s.count), 6)
      << column(formatDuration(s.duration), 11) << column(std::to_string(s.pass), 5)
      << column(std::to_string(s.block), 5) << (app.unmerged.rows ? " +" : "") << "\n";
  out << wrapText("id " + terminalText(app.id) + ", install " + sizeText(s.app_inc, app.sizesFromZero) + ", data " +
                      sizeText(s.data_inc, app.sizesFromZero) + ", " + std::to_string(s.file_count) + " files",
                  kLineWidth, "  ");
  if (app.domains.empty()) out << "  no remote names in the range\n";
  // Every remote name with rows, busiest first: none is left out.
  for (const DomainLine& d : app.domains) printDomain(out, d);
  if (!app.trend.empty()) {
    const std::string size = bucketSizeName(bucketSize);
    out << "  bytes per " << size << ", bars scaled to its busiest " << size << "\n";
    if (!trendNoted) out << wrapText(trendCaption(app), kLineWidth, "  ");
    out << drawTrend(app.trend, bucketSize, kBarWidth, "    ", options.utc);
  }
  out << "\n";
}

}  // namespace

void printReport(std::ostream& out, const Report& report, const TextOptions& options) {
  out << "Network history of user " << terminalText(report.user) << "\n"
      << formatTime(report.start, options.utc) << " to " << formatTime(report.end, options.utc) << " ("
      << zoneLabel(report.end, options.utc) << "), " << formatDuration(report.end - report.start) << "\n";
  if (!report.trendNote.empty()) out << wrapText("(" + report.trendNote + ")", kLineWidth, "");
  if (!report.hostPattern.empty()) {
    out << wrapText("(only remote names matching \"" + terminalText(report.hostPattern) +
                        "\"; the applications' totals and trends are those of all their peers)",
                    kLineWidth, "");
  }
  out << "\n";
  if (report.apps.empty()) {
    out << "No application has traffic in this range.\n";
    return;
  }
  printHeader(out);
  for (const AppLine& app : report.apps) printApp(out, app, report.bucketSize, !report.trendNote.empty(), options);
  if (hasUnmerged(report)) out << wrapText(std::string("+ ") + kUnmergedNote, kLineWidth, "");
  if (hasSizesFromZero(report)) out << wrapText(std::string("* ") + kSizesFromZeroNote, kLineWidth, "");
}

}  // namespace netflowhost
