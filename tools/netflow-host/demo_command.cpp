// `netflow-host demo`: a whole product session in a few seconds, then the
// report the product's user interface would show for it.
#include <iostream>
#include <string>

#include "command_line/arguments.h"
#include "commands.h"
#include "failure.h"
#include "output/shell_word.h"
#include "process/addin_module.h"
#include "process/product_home.h"
#include "report/report.h"
#include "report/report_text.h"
#include "scenario/demo_session.h"
#include "scenario/json_fields.h"
#include "views/view_commands.h"
#include "ym/platform/text.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr uint64_t kDefaultSeconds = 4;
constexpr uint64_t kLongestSeconds = 60;

// The report as text, then where the run's files are and how to read them
// again.
void printDemoReport(const Report& report, const fs::path& home, Language language, bool utc) {
  std::cout << "\n";
  // Zone names in the reader's language; JSON keeps the stored texts.
  printReport(std::cout, withZoneNames(report, language), TextOptions{utc});
  // The program as it was run here: it need not be on PATH.
  const std::string program =
      ym::os::toUtf8(programFolder()) + std::string(1, static_cast<char>(ym::os::kPathSeparator)) + "netflow-host";
  std::cout << "Files of this run: " << home.u8string() << "\n"
            << "Report again: " << shellWord(program) << " report --home " << shellWord(home.u8string()) << "\n";
}

}  // namespace

int demoCommand(const CommandLine& line) {
  const uint64_t seconds = line.number("--seconds").value_or(kDefaultSeconds);
  if (seconds == 0 || seconds > kLongestSeconds) throw UsageError("demo: --seconds must be 1 to 60");
  const bool asJson = line.flags.count("--json") != 0;
  const Language language = languageOption(line);  // refused before the session, not after it
  std::ostream& notes = asJson ? std::cerr : std::cout;

  ProductHome where;
  where.home = line.value("--home") ? absoluteFolder(*line.value("--home")) : makeTemporaryHome("netflow-demo");
  where.seed = kDemoSeed;
  notes << "netflow-host demo: product home " << where.home.u8string() << "\n";

  const Report report = playDemoSession(where, seconds, notes);
  if (asJson) {
    json out = reportJson(report);
    out["home"] = where.home.u8string();
    std::cout << dumpJson(out) << std::endl;
  } else {
    printDemoReport(report, where.home, language, line.flag("--utc"));
  }
  return kExitOk;
}

}  // namespace netflowhost
