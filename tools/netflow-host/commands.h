// The commands of netflow-host, in one table: the command word, its help
// (from which the parser's shape, `--help`, the manual page and the shell
// completion are made) and the function that runs it. A new command is one
// more entry and one more file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line/arguments.h"
#include "command_line/command_help.h"
#include "process/product_home.h"

namespace netflowhost {

struct Command {
  CommandHelp help;
  // Returns the exit code; throws UsageError or RunError on failure.
  int (*run)(const CommandLine& line);
};

const std::vector<Command>& commandTable();
const Command* findCommand(const std::string& name);
std::vector<CommandHelp> commandHelps();

int demoCommand(const CommandLine& line);
int runCommand(const CommandLine& line);
int reportCommand(const CommandLine& line);
int publishCommand(const CommandLine& line);
int dumpCommand(const CommandLine& line);
int usersCommand(const CommandLine& line);
int serveCommand(const CommandLine& line);
int archiveCommand(const CommandLine& line);
// Live capture of this machine's traffic (its processes in monitor/).
int monitorCommand(const CommandLine& line);

// ---- shared by the commands ----

// The existing folder given with --home; UsageError when missing, RunError
// when it is not a folder.
std::filesystem::path existingHome(const CommandLine& line);

// The user history that --home, --user and --seed name, entered for
// reading: nothing is created or written in the home.
struct UserHistory {
  ProductHome where;
  std::string user;
  std::filesystem::path file;  // the user's database
};
UserHistory enterUserHistory(const CommandLine& line);

}  // namespace netflowhost
