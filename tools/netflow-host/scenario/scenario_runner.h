// `netflow-host run`: a scripted session. The scene (seed, user, apps, geo,
// events, files) is set up first, then the steps run in order; every
// "query" and "dump" step prints one JSON object on its own line.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace netflowhost {

// RunError naming the file, step or field on any failure.
void runScenario(const std::filesystem::path& scenarioFile, const std::optional<std::filesystem::path>& home,
                 std::ostream& out, std::ostream& notes);

}  // namespace netflowhost
