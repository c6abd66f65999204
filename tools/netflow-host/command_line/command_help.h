// What a command accepts, written once: the parser's shape, `COMMAND
// --help`, the overview of `help`, the manual page and the shell completion
// are all made from it.
#pragma once

#include <string>
#include <vector>

#include "command_line/arguments.h"

namespace netflowhost {

struct OptionHelp {
  std::string name;   // "--home"
  std::string value;  // "DIR"; empty for a flag
  bool required = false;
  std::string text;
};

struct OperandHelp {
  std::string name;  // "SCENARIO.json"
  std::string text;
  bool optional = false;
};

struct CommandHelp {
  std::string name;
  std::string summary;      // one line
  std::vector<OperandHelp> operands;
  std::vector<OptionHelp> options;
  std::string description;  // paragraphs separated by blank lines
};

CommandShape shapeOf(const CommandHelp& command);
// "netflow-host report [--home DIR] ..." wrapped to the terminal.
std::string synopsis(const CommandHelp& command);
// What `netflow-host COMMAND --help` prints.
std::string commandHelpText(const CommandHelp& command);
// What `netflow-host help` prints: every command's synopsis and summary.
std::string overviewText(const std::vector<CommandHelp>& commands);
// The same text as a manual page (roff, section 1).
std::string manualPage(const std::vector<CommandHelp>& commands, const std::string& version);
// A bash completion script for commands, options and table names.
std::string bashCompletion(const std::vector<CommandHelp>& commands, const std::vector<std::string>& tables);

}  // namespace netflowhost
