#include "report/report_text.h"

#include <ostream>

#include "command_line/time_range.h"
#include "output/text_format.h"
#include "report/bar_chart.h"

namespace netflowhost {

namespace {

constexpr size_t kBarWidth = 30;

// The one place zone names reach the terminal. They arrive already in the
// reader's language (withZoneNames, views/view_commands.h).
std::string zoneText(const std::vector<std::string>& zones) {
  std::string out;
  for (const std::string& z : zones) out += (out.empty() ? "" : ", ") + (z.empty() ? std::string("-") : z);
  return out.empty() ? "-" : out;
}

// Application rows: 15 + 10 + 10 + 6 + 11 + 5 + 6 = 63 columns.
void printHeader(std::ostream& out) {
  out << padRight("APPLICATION", 15) << padLeft("SENT", 10) << padLeft("RECEIVED", 10) << padLeft("CONNS", 6)
      << padLeft("DURATION", 11) << padLeft("PASS", 5) << padLeft("BLOCK", 6) << "\n";
}

std::string sizeText(int64_t bytes, bool fromZero) {
  if (!fromZero) return formatSignedBytes(bytes);
  return (bytes < 0 ? formatSignedBytes(bytes) : formatBytes(static_cast<uint64_t>(bytes))) + "*";
}

// Domain rows: 2 + 18 + 1 + 13 + 1 + 9 + 10 + 10 + 6 + 9 = 79 columns.
void printDomain(std::ostream& out, const DomainLine& d) {
  const auto& s = d.summary;
  out << "  " << padRight(d.domain.empty() ? "(no name)" : d.domain, 18) << " " << padRight(zoneText(d.zones), 13)
      << " " << padRight(s.ports.empty() ? "-" : s.ports, 9) << padLeft(formatBytes(s.send_flow), 10)
      << padLeft(formatBytes(s.recv_flow), 10) << padLeft(std::to_string(s.count), 6)
      << padLeft(formatDuration(s.duration), 9) << "\n";
}

void printApp(std::ostream& out, const AppLine& app, const TextOptions& options) {
  const auto& s = app.summary;
  out << padRight(app.name, 15) << padLeft(formatBytes(s.send_flow), 10) << padLeft(formatBytes(s.recv_flow), 10)
      << padLeft(std::to_string(s.count), 6) << padLeft(formatDuration(s.duration), 11)
      << padLeft(std::to_string(s.pass), 5) << padLeft(std::to_string(s.block), 6)
      << (app.unmerged.rows ? " +" : "") << "\n";
  out << "  id " << app.id << ", install " << sizeText(s.app_inc, app.sizesFromZero) << ", data "
      << sizeText(s.data_inc, app.sizesFromZero) << ", " << s.file_count << " files\n";
  if (app.domains.empty()) out << "  no remote names in the range\n";
  // Every remote name with rows, busiest first: none is left out.
  for (const DomainLine& d : app.domains) printDomain(out, d);
  if (!app.trend.empty()) out << "  trend, bytes per bucket\n" << drawTrend(app.trend, kBarWidth, "    ", options.utc);
  out << "\n";
}

}  // namespace

void printReport(std::ostream& out, const Report& report, const TextOptions& options) {
  out << "Network history of user " << report.user << "\n"
      << formatTime(report.start, options.utc) << " to " << formatTime(report.end, options.utc) << " ("
      << zoneLabel(report.end, options.utc) << "), " << formatDuration(report.end - report.start) << "\n";
  if (!report.trendNote.empty()) out << wrapText("(" + report.trendNote + ")", 80, "");
  out << "\n";
  if (report.apps.empty()) {
    out << "No application has traffic in this range.\n";
    return;
  }
  printHeader(out);
  out << "  " << padRight("REMOTE NAME", 18) << " " << padRight("ZONE", 13) << " " << padRight("PORTS", 9)
      << padLeft("SENT", 10) << padLeft("RECEIVED", 10) << padLeft("CONNS", 6) << padLeft("DURATION", 9) << "\n\n";
  for (const AppLine& app : report.apps) printApp(out, app, options);
  if (hasUnmerged(report)) {
    out << wrapText("+ The totals include detail not merged into aggregates yet; its privacy accesses (PASS, "
                     "BLOCK) are counted at the next merge.",
                     80, "");
  }
  if (hasSizesFromZero(report)) {
    out << wrapText("* No size was measured before the range: install and data show the sizes measured in it, "
                     "not their growth.",
                     80, "");
  }
}

}  // namespace netflowhost
