#include "command_line/arguments.h"

#include <cstdint>

#include "failure.h"

namespace netflowhost {

std::optional<std::string> CommandLine::value(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> CommandLine::number(const std::string& name) const {
  auto text = value(name);
  if (!text) return std::nullopt;
  if (text->empty() || text->size() > 20 || text->find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(command + ": " + name + " needs an unsigned number, not \"" + *text + "\"");
  }
  try {
    return std::stoull(*text);
  } catch (const std::exception&) {
    throw UsageError(command + ": " + name + " is out of range: " + *text);
  }
}

CommandLine parseCommandLine(const std::string& command, const std::vector<std::string>& words,
                             const CommandShape& shape) {
  CommandLine line;
  line.command = command;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.rfind("--", 0) != 0 || word == "--") {
      line.positional.push_back(word);
      continue;
    }
    std::string name = word;
    std::optional<std::string> inlineValue;
    if (auto eq = word.find('='); eq != std::string::npos) {
      name = word.substr(0, eq);
      inlineValue = word.substr(eq + 1);
    }
    if (shape.flags.count(name)) {
      if (inlineValue) throw UsageError(command + ": " + name + " takes no value");
      line.options[name] = "";
      line.flags.insert(name);
    } else if (shape.valued.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= words.size()) throw UsageError(command + ": " + name + " needs a value");
        inlineValue = words[++i];
      }
      line.options[name] = *inlineValue;
    } else {
      throw UsageError(command + ": unknown option " + name);
    }
  }
  if (line.positional.size() < shape.minPositional) throw UsageError(command + ": missing argument");
  if (line.positional.size() > shape.maxPositional) {
    throw UsageError(command + ": unexpected argument \"" + line.positional[shape.maxPositional] + "\"");
  }
  return line;
}

const char* usageText() {
  return "usage:\n"
         "  netflow-host demo [--home DIR] [--seconds N] [--json]\n"
         "  netflow-host run SCENARIO.json [--home DIR]\n"
         "  netflow-host report --home DIR --user ID [--seed SEED] [--app ID] [--from MS] [--to MS] [--json]\n"
         "  netflow-host publish --home DIR FILE.json\n"
         "  netflow-host dump --home DIR --user ID [--seed SEED] TABLE\n";
}

}  // namespace netflowhost
