#include "command_line/command_help.h"

#include <algorithm>
#include <sstream>
#include <utility>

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
      out += ".TP\n.I " + roff(operand.name) + "\n" + roff(operand.text) + "\n";
    }
    for (const OptionHelp& o : c.options) {
      out += ".TP\n.B " + roff(o.name) + (o.value.empty() ? "" : " \\fI" + roff(o.value) + "\\fR") + "\n" +
             roff(o.text) + "\n";
    }
  }
  out += ".SH EXIT STATUS\n0 success, 1 a run that failed (the message names the file, step or field), "
         "2 a wrong command line.\n";
  // Each entry: a command line, then what it does.
  const std::pair<const char*, const char*> examples[] = {
      {"netflow-host demo", "Play a short session in a new temporary home and print its report."},
      {"sudo netflow-host monitor --home ~/netflow --user me --seconds 60",
       "Record a minute of this machine's traffic into the home ~/netflow."},
      {"netflow-host report --home ~/netflow --from -1h", "The history of the last hour."},
      {"netflow-host report --home ~/netflow --from yesterday --to yesterday --utc",
       "Yesterday's history, with times in UTC."},
      {"netflow-host report --home ~/netflow --json > history.json", "The same as one JSON object (or --csv)."},
      {"netflow-host report --home ~/netflow --html history.html --svg charts.svg",
       "The report as a self-contained page and its charts alone."},
      {"netflow-host serve --home ~/netflow --port 0", "A local web view on a free loopback port."},
      {"netflow-host run scenario.json --keep", "Play a scripted session and keep its temporary home."},
  };
  out += ".SH EXAMPLES\n";
  for (const auto& [line, what] : examples) out += ".TP\n.B " + roff(line) + "\n" + roff(what) + "\n";
  const std::pair<const char*, const char*> files[] = {
      {"HOME/Documents/SEED/USER/netflowaction/netflow.dat",
       "The encrypted history of one user under one security seed, in the product home HOME."},
      {"HOME/product.log", "The log of the product's base library."},
      {"HOME/settings.json", "The product's settings store (the user merged last, the merge's watermarks)."},
      {"HOME/netflow-host/apps.json", "The applications a session set up or the monitor saw, so that a later report "
                                      "names them the same way."},
      {"HOME/netflow-host/system-apps.json",
       "The machine and data folders whose desktop entries the monitor named applications from; a report or "
       "serve on the same machine reads the same ones."},
      {"PREFIX/lib/ymnetflowaction/", "The add-in module and the stand-ins of the product's libraries, found "
                                      "beside the program or there."},
  };
  out += ".SH FILES\n";
  for (const auto& [file, what] : files) out += ".TP\n.I " + roff(file) + "\n" + roff(what) + "\n";
  const std::pair<const char*, const char*> variables[] = {
      {"TZ", "The zone of local times, in the report and in --from and --to."},
      {"LC_ALL, LC_MESSAGES, LANG", "The first one set chooses the default of --lang (zh for a Chinese locale)."},
      {"XDG_DATA_HOME, XDG_DATA_DIRS",
       "Where the monitor finds desktop entries (the applications folder of each; without XDG_DATA_HOME, the "
       "product home's .local/share comes first)."},
      {"PATH", "Where a desktop entry's program is looked up; its folders count as shared by unrelated programs, "
               "so no application has one as its install location."},
      {"TMPDIR", "Where demo and run make temporary homes."},
  };
  out += ".SH ENVIRONMENT\n";
  for (const auto& [name, what] : variables) out += ".TP\n.B " + roff(name) + "\n" + roff(what) + "\n";
  out += ".SH SEE ALSO\n.BR setcap (8),\n.BR capabilities (7),\n.BR cgroups (7),\n.BR ip\\-netns (8),\n"
         ".BR ss (8),\n.BR systemd.exec (5)\n.PP\nThe README of the source tree, and\n"
         ".I contrib/netflow\\-monitor.service\nfor running the monitor as a service.\n";
  return out;
}

namespace {

// What completes the value of option `o`: a bash command that fills
// COMPREPLY from $cur.
std::string valueCompletion(const OptionHelp& o) {
  if (o.name == "--user") return "_netflow_host_from_home 2";
  if (o.name == "--seed") return "_netflow_host_from_home 1";
  if (o.value == "DIR") return "COMPREPLY=($(compgen -d -- \"$cur\"))";
  if (o.value.rfind("FILE", 0) == 0) return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  if (o.value == "TIME") {
    // The forms the range takes, with today's and yesterday's dates.
    return "COMPREPLY=($(compgen -W \"now today yesterday -30m -1h -6h -1d -7d -2w $(date +%F 2>/dev/null) "
           "$(date -d yesterday +%F 2>/dev/null)\" -- \"$cur\"))";
  }
  if (o.value.find('|') != std::string::npos) {
    std::string words = o.value;
    for (char& c : words) c = c == '|' ? ' ' : c;
    return "COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))";
  }
  return "COMPREPLY=()";  // a number or an id: nothing to offer
}

}  // namespace

std::string bashCompletion(const std::vector<CommandHelp>& commands, const std::vector<std::string>& tables) {
  std::string names;
  for (const CommandHelp& c : commands) names += (names.empty() ? "" : " ") + c.name;
  // The seeds (field 1) or users (field 2) with a database in the home the
  // line names with --home (users of the --seed given, if one is).
  std::string out = "# bash completion for netflow-host\n"
                    "_netflow_host_from_home() {\n"
                    "  local home= seed= i f rest\n"
                    "  for ((i = 2; i < COMP_CWORD; i++)); do\n"
                    "    case ${COMP_WORDS[i]} in\n"
                    "      --home) home=${COMP_WORDS[i+1]} ;;\n"
                    "      --seed) seed=${COMP_WORDS[i+1]} ;;\n"
                    "    esac\n"
                    "  done\n"
                    "  home=${home/#\\~/$HOME}\n"
                    "  COMPREPLY=()\n"
                    "  [ -n \"$home\" ] || return\n"
                    "  local found=()\n"
                    "  for f in \"$home\"/Documents/*/*/netflowaction/netflow.dat; do\n"
                    "    [ -f \"$f\" ] || continue\n"
                    "    rest=${f#\"$home\"/Documents/}\n"
                    "    rest=${rest%/netflowaction/netflow.dat}\n"
                    "    if [ \"$1\" = 1 ]; then found+=(\"${rest%%/*}\")\n"
                    "    elif [ -z \"$seed\" ] || [ \"${rest%%/*}\" = \"$seed\" ]; then found+=(\"${rest#*/}\"); fi\n"
                    "  done\n"
                    "  local word\n"
                    "  while IFS= read -r word; do\n"
                    "    [[ -n $word && $word == \"$cur\"* ]] && COMPREPLY+=(\"$word\")\n"
                    "  done < <(printf '%s\\n' \"${found[@]}\" | sort -u)\n"
                    "}\n"
                    "_netflow_host() {\n"
                    "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                    "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                    "    COMPREPLY=($(compgen -W \"" + names + " help --help --version\" -- \"$cur\")); return\n"
                    "  fi\n  case $prev in\n";
  // The value of every option that takes one, whichever command it is of.
  std::vector<std::string> done;
  for (const CommandHelp& c : commands) {
    for (const OptionHelp& o : c.options) {
      if (o.value.empty() || std::find(done.begin(), done.end(), o.name) != done.end()) continue;
      done.push_back(o.name);
      out += "    " + o.name + ") " + valueCompletion(o) + "; return ;;\n";
    }
  }
  out += "    help) COMPREPLY=($(compgen -W \"" + names + "\" -- \"$cur\")); return ;;\n  esac\n"
         "  case ${COMP_WORDS[1]} in\n";
  for (const CommandHelp& c : commands) {
    std::string words;
    for (const OptionHelp& o : c.options) words += o.name + " ";
    words += "--help";
    std::string operands;
    if (c.name == "dump") {
      for (const std::string& t : tables) operands += (operands.empty() ? "" : " ") + t;
    }
    const bool files = !c.operands.empty() && c.name != "dump";
    out += "    " + c.name + ")\n      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + words +
           "\" -- \"$cur\"))\n      else COMPREPLY=($(compgen " + (files ? "-f" : "-W \"" + operands + "\"") +
           " -- \"$cur\")); fi ;;\n";
  }
  out += "  esac\n}\ncomplete -F _netflow_host netflow-host\n";
  return out;
}

}  // namespace netflowhost
