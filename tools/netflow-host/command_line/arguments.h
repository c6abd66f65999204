// The command line: a command word, its positional words and its options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace netflowhost {

struct CommandLine {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--home" -> "DIR"; flags map to ""
  std::set<std::string> flags;                 // options given without a value

  bool has(const std::string& name) const { return options.count(name) != 0; }
  bool flag(const std::string& name) const { return flags.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  // The option as an unsigned number; UsageError when it is not one.
  std::optional<uint64_t> number(const std::string& name) const;
};

// What one command accepts: options that take a value, flags that do not,
// and its positional words by the names the help gives them; the last
// `optionalPositional` of them may be left out.
struct CommandShape {
  std::set<std::string> valued;
  std::set<std::string> flags;
  std::vector<std::string> positionalNames;
  size_t optionalPositional = 0;
};

// Splits argv after the command word; UsageError naming the argument on
// anything the shape does not allow.
CommandLine parseCommandLine(const std::string& command, const std::vector<std::string>& words,
                             const CommandShape& shape);

}  // namespace netflowhost
