#include "view_commands.h"

#include <fstream>
#include <iostream>

#include "commands.h"
#include "export/history_metrics.h"
#include "failure.h"
#include "query/reading_session.h"
#include "scenario/recorded_apps.h"
#include "html_page.h"
#include "loopback.h"
#include "web_server.h"
#include "ym/clock.h"
#include "ymcore/ymlog.h"
#include "ymcore_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& name, const std::string& text) {
  const fs::path file = fs::u8path(name);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings out write errors that buffering would hide until the stream
    // closes. On failure the inner scope closes the file before the throw.
    out.flush();
    if (out) return;
  }
  throw RunError(file.u8string() + ": cannot write the file");
}

}  // namespace

Language languageOption(const CommandLine& line) {
  const auto text = line.value("--lang");
  if (!text) return languageOfLocale();
  const auto language = languageNamed(*text);
  if (!language) throw UsageError(line.command + ": --lang must be en or zh, not \"" + *text + "\"");
  return *language;
}

void writeReportViews(const Report& report, const CommandLine& line) {
  const Language language = languageOption(line);
  if (const auto html = line.value("--html")) {
    // served keeps its default of false, which asks for the self-contained page.
    PageOptions options;
    options.language = language;
    writeFile(*html, renderHtmlPage(report, options));
  }
  if (const auto svg = line.value("--svg")) writeFile(*svg, renderChartsSvg(report, language));
}

// The report is taken by value, so the caller's keeps its stored zone texts, which the charts need
// because they translate and group by them.
Report withZoneNames(Report report, Language language) {
  for (AppLine& app : report.apps) {
    for (DomainLine& domain : app.domains) {
      for (std::string& zone : domain.zones) zone = zoneName(zone, language);
    }
  }
  return report;
}

int serveCommand(const CommandLine& line) {
  ServeSettings settings;
  settings.address = line.value("--bind").value_or("127.0.0.1");
  settings.access.tlsCertificate = line.value("--tls-cert").value_or("");
  settings.access.tlsKey = line.value("--tls-key").value_or("");
  settings.access.token = line.value("--token-file").value_or("");
  settings.access.clientCa = line.value("--client-ca").value_or("");
  if (!isLoopbackBindAddress(settings.address) && !settings.access.any()) {
    throw UsageError("serve: --bind must be 127.0.0.1 or ::1 (the view listens on loopback only), not \"" +
                     settings.address + "\", unless TLS (--tls-cert, --tls-key) and a token (--token-file) or " +
                     "client certificates (--client-ca) secure it");
  }
  if (const std::string problem = accessProblem(settings, "--bind"); !problem.empty()) throw UsageError(problem);
  const uint64_t ownSeries = line.number("--metrics-apps").value_or(1000);
  if (line.has("--metrics-apps") && !line.flag("--metrics")) {
    throw UsageError("serve: --metrics-apps bounds --metrics, which is not given");
  }
  if (ownSeries < 1 || ownSeries > 100000) throw UsageError("serve: --metrics-apps must be 1 to 100000");
  const uint64_t port = line.number("--port").value_or(8470);
  if (port > 65535) throw UsageError("serve: --port must be 0 to 65535");
  settings.port = static_cast<uint16_t>(port);
  settings.language = languageOption(line);
  if (!line.value("--home")) throw UsageError("serve: --home DIR is required");
  if (!webViewAvailable()) throw RunError("serve: this build has no web view (it was built without the HTTP library)");

  // The database as the report finds it; the home is only read.
  const UserHistory history = enterUserHistory(line);
  knowRecordedApps(history.where.home);
  openReadingSession(history.user, history.file, "serve");  // a file it cannot read ends here, with the reason
  // A session per request, as the product's interface opens one per view:
  // a reload sees what the add-in (or a monitor beside) stored since.
  const ReportReader read = [history](uint64_t start, uint64_t end) {
    // Applications that a session beside this one added since are named
    // too (adding one again replaces it).
    knowRecordedApps(history.where.home);
    auto facade = openReadingSession(history.user, history.file, "serve");
    return readOrFail("serve", history.file,
                      [&] { return collectReport(*facade.get(), history.user, start, end, std::nullopt); });
  };
  if (line.flag("--metrics")) {
    // The counters count what is stored from now on (history_metrics.h).
    auto metrics = std::make_shared<HistoryMetrics>(
        [history] {
          knowRecordedApps(history.where.home);
          return openReadingSession(history.user, history.file, "serve");
        },
        ownSeries, static_cast<uint64_t>(ym::nowMs()), std::chrono::seconds(2));
    settings.metrics = [metrics] { return metrics->exposition(static_cast<uint64_t>(ym::nowMs())); };
  }
  // Every request reads through the add-in, which records each step of it:
  // only its errors go to the log file, so that reloads do not fill it.
  ymcore_ctl_set_log_file_level(ym::log::kError);
  serveViews(settings, read, std::cout);
  return kExitOk;
}

}  // namespace netflowhost
