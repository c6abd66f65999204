#include "report/report_text.h"

#include <ostream>

#include "output/text_format.h"
#include "report/bar_chart.h"

namespace netflowhost {

namespace {

constexpr size_t kTopDomains = 3;
constexpr size_t kBarWidth = 30;

std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : separator) + (t.empty() ? std::string("-") : t);
  return out;
}

void printHeader(std::ostream& out) {
  out << padRight("APPLICATION", 18) << padLeft("SENT", 11) << padLeft("RECEIVED", 11) << padLeft("CONNS", 7)
      << padLeft("PASS", 6) << padLeft("BLOCK", 6) << padLeft("INSTALL +/-", 13) << padLeft("DATA +/-", 12)
      << padLeft("FILES", 7) << "\n";
}

void printApp(std::ostream& out, const AppLine& app) {
  const auto& s = app.summary;
  out << padRight(app.name, 18) << padLeft(formatBytes(s.send_flow), 11) << padLeft(formatBytes(s.recv_flow), 11)
      << padLeft(std::to_string(s.count), 7) << padLeft(std::to_string(s.pass), 6)
      << padLeft(std::to_string(s.block), 6) << padLeft(formatSignedBytes(s.app_inc), 13)
      << padLeft(formatSignedBytes(s.data_inc), 12) << padLeft(std::to_string(s.file_count), 7) << "\n";
  out << "  id " << app.id << "\n";
  if (app.domains.empty()) out << "  no remote names in the range\n";
  for (size_t i = 0; i < app.domains.size() && i < kTopDomains; ++i) {
    const DomainLine& d = app.domains[i];
    out << "  " << padRight(d.domain.empty() ? "(no name)" : d.domain, 18)
        << padRight(d.zones.empty() ? "-" : joined(d.zones, ", "), 20) << " ports "
        << padRight(d.summary.ports.empty() ? "-" : d.summary.ports, 16) << " "
        << formatBytes(d.summary.send_flow) << " out, " << formatBytes(d.summary.recv_flow) << " in, "
        << d.summary.count << " conn\n";
  }
  if (app.domains.size() > kTopDomains) out << "  ... and " << app.domains.size() - kTopDomains << " more\n";
  if (!app.trend.empty()) {
    out << "  trend (cumulative, UTC)\n" << drawTrend(app.trend, kBarWidth, "    ");
  }
  out << "\n";
}

}  // namespace

void printReport(std::ostream& out, const Report& report) {
  out << "Network history of user " << report.user << ", " << formatUtc(report.start) << " to "
      << formatUtc(report.end) << " UTC\n";
  if (!report.trendNote.empty()) out << "(" << report.trendNote << ")\n";
  out << "\n";
  if (report.apps.empty()) {
    out << "No application has traffic in this range.\n";
    return;
  }
  printHeader(out);
  for (const AppLine& app : report.apps) printApp(out, app);
}

}  // namespace netflowhost
