#include "view_commands.h"

#include <fstream>

#include "failure.h"
#include "html_page.h"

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
}  // namespace netflowhost
