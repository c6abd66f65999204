// netflow-host: runs the add-in outside the product. See usageText().
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "command_line/arguments.h"
#include "commands.h"
#include "failure.h"
#include "process/session_control.h"

int main(int argc, char** argv) {
  using namespace netflowhost;
  static const std::map<std::string, int (*)(const std::vector<std::string>&)> commands{
      {"demo", demoCommand}, {"run", runCommand}, {"report", reportCommand}, {"publish", publishCommand},
      {"dump", dumpCommand}};
  if (argc < 2) {
    std::cerr << usageText();
    return kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << usageText();
    return kExitOk;
  }
  auto it = commands.find(command);
  if (it == commands.end()) {
    std::cerr << "netflow-host: unknown command \"" << command << "\"\n" << usageText();
    return kExitUsage;
  }
  try {
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "netflow-host " << e.what() << "\n" << usageText();
    return kExitUsage;
  } catch (const RunError& e) {
    std::cerr << "netflow-host: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "netflow-host: " << command << " failed: " << e.what() << "\n";
  }
  // Whatever the add-in was given before the failure still runs, so that
  // the process ends with an idle queue.
  settle();
  return kExitFailed;
}
