// `netflow-host publish`: the producer's part, from a process of its own.
#include <iostream>

#include "commands.h"
#include "failure.h"
#include "scenario/increment_check.h"
#include "scenario/input_file.h"
#include "scenario/published_list.h"
#include "ymcore_control.h"

namespace netflowhost {

namespace fs = std::filesystem;

int publishCommand(const CommandLine& line) {
  ProductHome where;
  where.home = existingHome(line);
  where.seed = YMCORE_DEFAULT_SEED;
  const fs::path file = fs::u8path(line.positional[0]);
  // More than the store takes is refused before it is held in memory.
  const std::string text = readInputFile(file, kMaxPublishedListBytes, "the list");
  const auto list = parseIncrementList(text, file.u8string());
  const std::vector<std::string> warnings = checkIncrements(list);
  for (const std::string& w : warnings) std::cerr << "netflow-host: warning: " << file.u8string() << ": " << w << "\n";
  if (!warnings.empty() && line.flag("--strict")) {
    throw RunError(file.u8string() + ": " + std::to_string(warnings.size()) +
                   " doubtful field(s); not published (--strict)");
  }
  enterProductHome(where);
  if (!publishList(text)) throw RunError(file.u8string() + ": the key-value store refused the list");
  return kExitOk;
}

}  // namespace netflowhost
