// Quoting for the shell (shell_word.h).
#include "output/shell_word.h"

#include "ym/platform/text.h"

namespace netflowhost {

std::string shellWord(const std::string& text) {
  std::string safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  if (ym::os::kPathSeparator != '/') safe += '\\';  // Windows paths, for its own shell
  if (!text.empty() && text.find_first_not_of(safe) == std::string::npos) return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace netflowhost
