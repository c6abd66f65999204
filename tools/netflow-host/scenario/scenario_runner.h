// `netflow-host run`: a scripted session. The scene (seed, user, apps, geo,
// events, files) is set up first, then the steps run in order; every
// "query" and "dump" step prints one JSON object on its own line.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace netflowhost {

struct ScenarioOptions {
  std::optional<std::filesystem::path> home;  // required here
  bool strict = false;                        // a doubtful increment field is an error
};

// RunError naming the file, step or field on any failure. Warnings and the
// home's place go to `notes`.
void runScenario(const std::filesystem::path& scenarioFile, const ScenarioOptions& options, std::ostream& out,
                 std::ostream& notes);

}  // namespace netflowhost
