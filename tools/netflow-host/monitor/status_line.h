// The monitor's one line of progress: rewritten in place on a terminal,
// one line per interval otherwise (a log, a pipe).
#pragma once

#include <ostream>
#include <string>

namespace netflowhost {

class StatusLine {
 public:
  explicit StatusLine(std::ostream& out);
  void show(const std::string& text);
  // After the last show: a terminal's line is ended.
  void end();

 private:
  std::ostream& out_;
  const bool terminal_;
};

}  // namespace netflowhost
