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
  // The digit test keeps out signs and blanks, which stoull would take. Twenty digits is the
  // length of the largest 64-bit value, so 99999999999999999999 gets through here and is caught as
  // out of range below.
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
      // An empty value names nothing (an unset variable in a script).
      if (inlineValue->empty()) throw UsageError(command + ": " + name + " needs a value, not an empty text");
      line.options[name] = *inlineValue;
    } else {
      throw UsageError(command + ": unknown option " + name + " (see netflow-host " + command + " --help)");
    }
  }
  const size_t required = shape.positionalNames.size() - shape.optionalPositional;
  if (line.positional.size() < required) {
    throw UsageError(command + ": missing argument " + shape.positionalNames[line.positional.size()]);
  }
  if (line.positional.size() > shape.positionalNames.size()) {
    throw UsageError(command + ": unexpected argument \"" + line.positional[shape.positionalNames.size()] + "\"");
  }
  return line;
}

}  // namespace netflowhost
