// `netflow-host serve`: a user's history as a web page, on loopback unless
// TLS and a token or client certificates secure it, read from an existing
// database; every request reads it anew.
#include <iostream>
#include <memory>

#include "archive/period_page.h"
#include "archive/period_report.h"
#include "commands.h"
#include "export/history_metrics.h"
#include "failure.h"
#include "names/report_names.h"
#include "query/reading_session.h"
#include "scenario/recorded_apps.h"
#include "views/loopback.h"
#include "views/view_commands.h"
#include "views/web_server.h"
#include "ym/clock.h"
#include "ymcore/ymlog.h"
#include "ymcore_control.h"

namespace netflowhost {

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
  auto namesNotice = std::make_shared<NamesNotice>("serve", std::cerr);
  const ReportReader read = [history, namesNotice](uint64_t start, uint64_t end) {
    // Applications that a session beside this one added since are named
    // too (adding one again replaces it).
    knowRecordedApps(history.where.home);
    auto facade = openReadingSession(history.user, history.file, "serve");
    Report report = readOrFail("serve", history.file,
                               [&] { return collectReport(*facade.get(), history.user, start, end, std::nullopt); });
    addLearntNames(report, history.file, history.user, *namesNotice);
    return report;
  };
  // The history by period, from the user's archive, which each request
  // first fills with the hours it lacks.
  settings.periods = [history] {
    knowRecordedApps(history.where.home);
    PeriodPageOptions options;
    options.served = true;
    return renderPeriodPage(pageViews(history, PeriodRequest{}, static_cast<uint64_t>(ym::nowMs())), options);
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
