/*
 * Makes the parser's shape, the help texts, the manual page and the bash completion from the same
 * CommandHelp records, so that they agree. An empty OptionHelp value marks a flag throughout.
 * synopsis() feeds both the help text and the manual page, and manualPage() also cuts its
 * description out of overviewText(), so a change of layout in either shows up there. shapeOf(),
 * commandHelpText() and bashCompletion() add --help themselves, so no record needs to list it.
 */
#include "command_line/command_help.h"

#include <sstream>

#include "output/text_format.h"

namespace netflowhost {

namespace {

constexpr size_t kWidth = 79;
constexpr char kProgram[] = "netflow-host";

std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  // The <= matters for an empty text, which gives one empty paragraph. "a\n\nb" gives "a" and "b":
  // the break is found at 1 and the next search begins at 3.
  while (begin <= text.size()) {
    const size_t end = text.find("\n\n", begin);
    out.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 2;
  }
  return out;
}

std::string optionWithValue(const OptionHelp& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

// Roff treats a leading dot or quote as a request and a backslash as an
// escape.
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // \& prints nothing but takes the first place on the line, so ".5" goes out as "\&.5" and is
    // set as text.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare dash may be set as a hyphen; \- keeps option names such as --home as they are
      // typed.
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

CommandShape shapeOf(const CommandHelp& command) {
  CommandShape shape;
  for (const OptionHelp& o : command.options) (o.value.empty() ? shape.flags : shape.valued).insert(o.name);
  shape.flags.insert("--help");
  for (const OperandHelp& operand : command.operands) {
    shape.positionalNames.push_back(operand.name);
    // Only the number of optional operands survives, and the parser applies it to the end of the
    // list, so optional operands must come after the required ones.
    if (operand.optional) ++shape.optionalPositional;
  }
  return shape;
}

std::string synopsis(const CommandHelp& command) {
  // Pieces that stay on one line: "SCENARIO.json", "[--home DIR]".
  std::vector<std::string> pieces;
  for (const OperandHelp& operand : command.operands) {
    pieces.push_back(operand.optional ? "[" + operand.name + "]" : operand.name);
  }
  for (const OptionHelp& o : command.options) {
    pieces.push_back(o.required ? optionWithValue(o) : "[" + optionWithValue(o) + "]");
  }
  // Continuation lines start under the command's first argument.
  const std::string head = std::string(kProgram) + " " + command.name;
  const std::string indent(head.size() + 1, ' ');
  std::string out;
  std::string line = head;
  // The first line is printed after "usage: ".
  size_t lead = std::string("usage: ").size();
  for (const std::string& piece : pieces) {
    // The added 1 is the blank before the piece. On the first line a 60-character line and a
    // 12-character piece make 7 + 60 + 1 + 12 = 80, over 79, so the piece moves down. A piece too
    // long for a line is not split.
    if (lead + line.size() + 1 + piece.size() > kWidth && line != indent) {
      lead = 0;
      out += line + "\n";
      line = indent + piece;
    } else {
      line += " " + piece;
    }
  }
  return out + line + "\n";
}

std::string commandHelpText(const CommandHelp& command) {
  std::string out = "usage: " + synopsis(command) + "\n" + wrapText(command.summary, kWidth, "");
  for (const std::string& p : paragraphs(command.description)) out += "\n" + wrapText(p, kWidth, "");
  if (!command.operands.empty() || !command.options.empty()) out += "\n";
  for (const OperandHelp& operand : command.operands) {
    out += "  " + operand.name + "\n" + wrapText(operand.text, kWidth, "      ");
  }
  for (const OptionHelp& o : command.options) {
    out += "  " + optionWithValue(o) + "\n" + wrapText(o.text, kWidth, "      ");
  }
  out += "  --help\n      This text.\n";
  return out;
}

std::string overviewText(const std::vector<CommandHelp>& commands) {
  // manualPage() takes the text between the first two blank lines as its description, so the usage
  // line must stay a paragraph of its own.
  std::string out = "usage: netflow-host COMMAND [ARGUMENTS]\n\n"
                    "netflow-host runs the network-history add-in outside the product: it plays\n"
                    "the product around it, drives its exports and reads its history.\n\ncommands:\n";
  for (const CommandHelp& c : commands) out += "  " + padRight(c.name, 9) + c.summary + "\n";
  out += "\n'netflow-host COMMAND --help' describes a command's arguments;\n"
         "'netflow-host --version' prints the version.\n";
  return out;
}

std::string manualPage(const std::vector<CommandHelp>& commands, const std::string& version) {
  std::string out = ".TH NETFLOW-HOST 1 \"\" \"netflow-host " + version + "\" \"User Commands\"\n";
  out += ".SH NAME\nnetflow-host \\- run the network-history add-in outside the product\n";
  out += ".SH SYNOPSIS\n";
  for (const CommandHelp& c : commands) {
    std::string line = synopsis(c);
    // One line per command: roff fills it itself.
    std::istringstream words(line);
    std::string word, flat;
    while (words >> word) flat += (flat.empty() ? "" : " ") + word;
    out += ".B " + roff(flat) + "\n.br\n";
  }
  const std::string overview = overviewText(commands);
  const size_t begin = overview.find("\n\n") + 2;
  out += ".SH DESCRIPTION\n" + roff(overview.substr(begin, overview.find("\n\n", begin) - begin)) + "\n";
  out += ".SH COMMANDS\n";
  for (const CommandHelp& c : commands) {
    out += ".SS " + c.name + "\n" + roff(c.summary) + "\n";
    for (const std::string& p : paragraphs(c.description)) out += ".PP\n" + roff(p) + "\n";
    for (const OperandHelp& operand : c.operands) {
      // .TP takes the next line as the label and what follows as its indented text, so the line
      // breaks here carry meaning.
      out += ".TP\n.I " + roff(operand.name) + "\n" + roff(operand.text) + "\n";
    }
    for (const OptionHelp& o : c.options) {
      // The font switches \fI and \fR stay outside roff(), which would turn their backslashes into
      // printed ones.
      out += ".TP\n.B " + roff(o.name) + (o.value.empty() ? "" : " \\fI" + roff(o.value) + "\\fR") + "\n" +
             roff(o.text) + "\n";
    }
  }
  out += ".SH EXIT STATUS\n0 success, 1 a run that failed (the message names the file, step or field), "
         "2 a wrong command line.\n";
  return out;
}

std::string bashCompletion(const std::vector<CommandHelp>& commands, const std::vector<std::string>& tables) {
  std::string names;
  for (const CommandHelp& c : commands) names += (names.empty() ? "" : " ") + c.name;
  // The first word completes to a command. After that the previous word is looked at first, for
  // --home and help, and returns early; then the branch of the command in COMP_WORDS[1] decides.
  std::string out = "# bash completion for netflow-host\n_netflow_host() {\n"
                    "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                    "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                    "    COMPREPLY=($(compgen -W \"" + names + " help --help --version\" -- \"$cur\")); return\n"
                    "  fi\n  case $prev in\n"
                    "    --home) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
                    "    help) COMPREPLY=($(compgen -W \"" + names + "\" -- \"$cur\")); return ;;\n  esac\n"
                    "  case ${COMP_WORDS[1]} in\n";
  for (const CommandHelp& c : commands) {
    std::string words;
    for (const OptionHelp& o : c.options) words += o.name + " ";
    words += "--help";
    std::string operands;
    if (c.name == "dump") {
      for (const std::string& t : tables) operands += " " + t;
    }
    // dump offers the table names, other commands with operands offer files, and a command without
    // operands gets an empty word list and so offers nothing.
    const bool files = !c.operands.empty() && c.name != "dump";
    out += "    " + c.name + ")\n      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + words +
           "\" -- \"$cur\"))\n      else COMPREPLY=($(compgen " + (files ? "-f" : "-W \"" + operands + "\"") +
           " -- \"$cur\")); fi ;;\n";
  }
  out += "  esac\n}\ncomplete -F _netflow_host netflow-host\n";
  return out;
}

}  // namespace netflowhost
