// netflow-host: runs the add-in outside the product. `netflow-host help`
// lists the commands; the table in commands.cpp describes each.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "failure.h"
#include "query/dump_table.h"
#include "process/session_control.h"

#ifndef NETFLOW_HOST_VERSION
// Used by --version and the manual page when the build does not define a version.
#define NETFLOW_HOST_VERSION "unknown"
#endif

namespace {

using namespace netflowhost;

// `help`, `help COMMAND`, and the texts the build installs.
int helpCommand(const std::vector<std::string>& words) {
  if (words.empty()) {
    std::cout << overviewText(commandHelps());
  } else if (words[0] == "--man") {
    std::cout << manualPage(commandHelps(), NETFLOW_HOST_VERSION);
  } else if (words[0] == "--completion") {
    std::cout << bashCompletion(commandHelps(), knownTables());
  } else if (const Command* c = findCommand(words[0])) {
    std::cout << commandHelpText(c->help);
  } else {
    // Unlike a plain `help`, an unknown word sends the overview to standard error and returns 2,
    // so a script can tell the two apart.
    std::cerr << "netflow-host help: unknown command \"" << words[0] << "\"\n" << overviewText(commandHelps());
    return kExitUsage;
  }
  return kExitOk;
}

// Looks at every word, even one placed as an option's value: `report --app -h` prints help too.
bool asksForHelp(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w == "--help" || w == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::cerr << overviewText(commandHelps());
    return kExitUsage;
  }
  const std::string& name = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (name == "help" || name == "--help" || name == "-h") return helpCommand(rest);
  if (name == "--version") {
    std::cout << "netflow-host " << NETFLOW_HOST_VERSION << "\n";
    return kExitOk;
  }
  const Command* command = findCommand(name);
  if (!command) {
    std::cerr << "netflow-host: unknown command \"" << name << "\"; the commands are";
    for (const Command& c : commandTable()) std::cerr << " " << c.help.name;
    std::cerr << " (netflow-host help)\n";
    return kExitUsage;
  }
  // Comes before parsing, so `report --help` works without the required --home.
  if (asksForHelp(rest)) {
    std::cout << commandHelpText(command->help);
    return kExitOk;
  }
  // The two specific handlers must stay ahead of std::exception, which is a base of both and would
  // otherwise catch them. A usage error returns at once; the other two fall through to settle()
  // and exit code 1.
  try {
    return command->run(parseCommandLine(name, rest, shapeOf(command->help)));
  } catch (const UsageError& e) {
    // The message already begins with the command word, so "monitor: --home DIR is required"
    // prints as "netflow-host monitor: --home DIR is required".
    std::cerr << "netflow-host " << e.what() << "\nusage: " << synopsis(command->help)
              << "('netflow-host " << name << " --help' tells more)\n";
    return kExitUsage;
  } catch (const RunError& e) {
    std::cerr << "netflow-host: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "netflow-host: " << name << " failed: " << e.what() << "\n";
  }
  // Whatever the add-in was given before the failure still runs, so that
  // the process ends with an idle queue.
  settle();
  return kExitFailed;
}
