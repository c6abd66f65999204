#include "view_commands.h"

#include <fstream>
#include <iostream>

#include "process/addin_module.h"
#include "failure.h"
#include "process/product_home.h"
#include "query/query_session.h"
#include "scenario/scene.h"
#include "process/session_control.h"
#include "html_page.h"
#include "loopback.h"
#include "web_server.h"
#include "ymcore/ymlog.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& name, const std::string& text) {
  const fs::path file = fs::u8path(name);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (out) return;
  }
  throw RunError(file.u8string() + ": cannot write the file");
}

// The user whose history the add-in merged last in this home, as its
// settings record it.
std::string lastMergedUser(const fs::path& home) {
  char user[256] = {};
  uint32_t length = 0;
  if (!ymconfig_ctl_getString("netflow_merge_userid", user, sizeof(user), &length) || length == 0 ||
      length >= sizeof(user)) {
    throw UsageError("serve: " + home.u8string() + " records no user; name one with --user ID");
  }
  return std::string(user, length);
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
    PageOptions options;
    options.language = language;
    writeFile(*html, renderHtmlPage(report, options));
  }
  if (const auto svg = line.value("--svg")) writeFile(*svg, renderChartsSvg(report, language));
}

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
  if (!isLoopbackBindAddress(settings.address)) {
    throw UsageError("serve: --bind must be 127.0.0.1 or ::1 (the view listens on loopback only), not \"" +
                     settings.address + "\"");
  }
  const uint64_t port = line.number("--port").value_or(8470);
  if (port > 65535) throw UsageError("serve: --port must be 0 to 65535");
  settings.port = static_cast<uint16_t>(port);
  settings.language = languageOption(line);
  const auto homeText = line.value("--home");
  if (!homeText) throw UsageError("serve: --home DIR is required");
  if (line.has("--user") && line.value("--user")->empty()) throw UsageError("serve: --user needs a user id");
  if (!webViewAvailable()) throw RunError("serve: this build has no web view (it was built without the HTTP library)");

  ProductHome where;
  where.home = absoluteFolder(*homeText);
  if (!fs::is_directory(where.home)) throw RunError(where.home.u8string() + ": no such home folder");
  where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  enterProductHome(where);
  const std::string userId = line.value("--user") ? *line.value("--user") : lastMergedUser(where.home);
  restoreApps(where.home);
  ymusers_ctl_signIn(userId.c_str());
  if (!settle()) throw RunError("serve: the user centre did not deliver the sign-in");
  const AddinExports& addin = loadAddin();
  // A session per request, as the product's interface opens one per view:
  // a reload sees what the add-in (or a monitor beside) stored since.
  const fs::path home = where.home;
  const ReportReader read = [&addin, userId, home](uint64_t start, uint64_t end) {
    // Applications that a session beside this one added since are named
    // too (adding one again replaces it).
    restoreApps(home);
    auto facade = openSession(addin, "serve");
    return collectReport(*facade.get(), userId, start, end, std::nullopt);
  };
  // Every request reads through the add-in, which records each step of it:
  // only its errors go to the log file, so that reloads do not fill it.
  ymcore_ctl_set_log_file_level(ym::log::kError);
  serveViews(settings, read, std::cout);
  return kExitOk;
}

}  // namespace netflowhost
