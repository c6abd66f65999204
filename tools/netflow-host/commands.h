// The commands of netflow-host; each returns the process's exit code and
// throws UsageError or RunError on failure.
#pragma once

#include <string>
#include <vector>

namespace netflowhost {

int demoCommand(const std::vector<std::string>& words);
int runCommand(const std::vector<std::string>& words);
int reportCommand(const std::vector<std::string>& words);
int publishCommand(const std::vector<std::string>& words);
int dumpCommand(const std::vector<std::string>& words);
int monitorCommand(const std::vector<std::string>& words);

}  // namespace netflowhost
