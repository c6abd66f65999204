// `netflow-host run`: a scripted session from a scenario file.
#include <iostream>

#include "commands.h"
#include "failure.h"
#include "process/addin_module.h"
#include "process/session_control.h"
#include "scenario/scenario_runner.h"

namespace netflowhost {

namespace fs = std::filesystem;

int runCommand(const CommandLine& line) {
  ScenarioOptions options;
  options.strict = line.flag("--strict");
  if (auto text = line.value("--home")) options.home = absoluteFolder(*text);
  if (line.flag("--keep") && options.home) {
    throw UsageError("run: --keep is for the temporary home; --home DIR is kept anyway");
  }
  const fs::path scenario = fs::u8path(line.positional[0]);
  if (options.home) {
    runScenario(scenario, options, std::cout, std::cerr);
    return kExitOk;
  }
  // A temporary home goes at the end, also when the run fails, unless kept.
  options.home = makeTemporaryHome("netflow-run");
  const bool keep = line.flag("--keep");
  auto finish = [&](const char* how) {
    std::cout << std::flush;
    if (keep) {
      std::cerr << "netflow-host: the home is kept at " << options.home->u8string() << "\n";
      return;
    }
    // The add-in lets go of the database before its folder goes.
    try {
      loadAddin().stop();
      settle();
    } catch (const RunError&) {
      // No add-in was loaded: nothing of it holds the folder.
    }
    leaveProductHome();
    std::error_code ec;
    fs::remove_all(*options.home, ec);
    if (ec) {
      std::cerr << "netflow-host: could not remove the temporary home " << options.home->u8string() << ": "
                << ec.message() << "\n";
      return;
    }
    std::cerr << "netflow-host: removed the temporary home " << options.home->u8string() << how
              << " (--keep keeps it)\n";
  };
  try {
    runScenario(scenario, options, std::cout, std::cerr);
  } catch (...) {
    finish(" after the failure");
    throw;
  }
  finish("");
  return kExitOk;
}

}  // namespace netflowhost
