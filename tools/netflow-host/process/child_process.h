// Runs this program once more as a child process: the producer's publish
// and the table dump each need a process of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace netflowhost {

struct ChildResult {
  bool succeeded = false;  // exit code 0
  std::string out;
  std::string err;         // without the trailing line feed
};

// `netflow-host ARGUMENTS...`, its output captured through files in
// `scratch` (removed afterwards).
ChildResult runSelf(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

}  // namespace netflowhost
