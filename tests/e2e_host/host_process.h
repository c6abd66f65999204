// Runs the built netflow-host in a child process and collects what it
// printed, for the end-to-end suites.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/fresh_folder.h"  // TemporaryFolder

namespace ymtest {

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  // stdout, one JSON value per non-empty line (a line that does not parse
  // becomes a discarded value, which the tests then report).
  std::vector<nlohmann::json> lines() const;
};

HostRun runHost(const std::vector<std::string>& arguments);
// Another program of the build, run the same way.
HostRun runProgram(const std::string& program, const std::vector<std::string>& arguments);

std::filesystem::path scenarioPath(const std::string& name);
void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace ymtest
