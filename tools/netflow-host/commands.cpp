#include "commands.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "command_line/arguments.h"
#include "failure.h"
#include "process/addin_module.h"
#include "process/product_home.h"
#include "process/session_control.h"
#include "query/dump_table.h"
#include "query/query_session.h"
#include "report/report.h"
#include "report/report_text.h"
#include "scenario/json_fields.h"
#include "scenario/published_list.h"
#include "scenario/scenario_runner.h"
#include "scenario/scene.h"
#include "ym/clock.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSevenDaysMs = 7ull * 24 * 3600 * 1000;

// An existing home folder given with --home.
fs::path existingHome(const CommandLine& line) {
  const auto text = line.value("--home");
  if (!text) throw UsageError(line.command + ": --home DIR is required");
  const fs::path home = absoluteFolder(*text);
  if (!fs::is_directory(home)) throw RunError(home.u8string() + ": no such home folder");
  return home;
}

std::string requiredValue(const CommandLine& line, const char* name) {
  const auto value = line.value(name);
  if (!value || value->empty()) throw UsageError(line.command + ": " + name + " is required");
  return *value;
}

}  // namespace

int runCommand(const std::vector<std::string>& words) {
  const CommandLine line = parseCommandLine("run", words, {{"--home"}, {}, 1, 1});
  std::optional<fs::path> home;
  if (auto text = line.value("--home")) home = absoluteFolder(*text);
  runScenario(fs::u8path(line.positional[0]), home, std::cout, std::cerr);
  return kExitOk;
}

int reportCommand(const std::vector<std::string>& words) {
  const CommandLine line =
      parseCommandLine("report", words, {{"--home", "--user", "--seed", "--app", "--from", "--to"}, {"--json"}, 0, 0});
  ProductHome where;
  where.home = existingHome(line);
  where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  const std::string user = requiredValue(line, "--user");
  const uint64_t end = line.number("--to").value_or(static_cast<uint64_t>(Ym::nowMs()) + 1);
  const uint64_t start = line.number("--from").value_or(end > kSevenDaysMs ? end - kSevenDaysMs : 0);
  if (start > end) throw UsageError("report: --from is after --to");

  enterProductHome(where);
  restoreApps(where.home);
  ymusers_ctl_signIn(user.c_str());
  if (!settle()) throw RunError("report: the user centre did not deliver the sign-in");
  auto facade = openSession(loadAddin(), "report");
  const Report report = collectReport(*facade.get(), user, start, end, line.value("--app"));
  if (line.flags.count("--json")) {
    std::cout << dumpJson(reportJson(report)) << std::endl;
  } else {
    printReport(std::cout, report);
  }
  return kExitOk;
}

int publishCommand(const std::vector<std::string>& words) {
  const CommandLine line = parseCommandLine("publish", words, {{"--home"}, {}, 1, 1});
  ProductHome where;
  where.home = existingHome(line);
  where.seed = YMCORE_DEFAULT_SEED;
  const fs::path file = fs::u8path(line.positional[0]);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RunError(file.u8string() + ": cannot read the list");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  enterProductHome(where);
  if (!publishList(text)) throw RunError(file.u8string() + ": the key-value store refused the list");
  return kExitOk;
}

int dumpCommand(const std::vector<std::string>& words) {
  const CommandLine line = parseCommandLine("dump", words, {{"--home", "--user", "--seed"}, {}, 1, 1});
  ProductHome where;
  where.home = existingHome(line);
  where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  where.writeLog = false;  // the session's log stays the add-in's own
  const std::string user = requiredValue(line, "--user");
  const std::string& table = line.positional[0];
  if (!isKnownTable(table)) throw UsageError("dump: unknown table \"" + table + "\"");
  enterProductHome(where);
  std::cout << dumpJson(readTableRows(user, table)) << std::endl;
  return kExitOk;
}

}  // namespace netflowhost
