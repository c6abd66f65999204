// The monitor's line of progress (status_line.h).
#include "monitor/status_line.h"

#include "capture/monitor_process.h"

namespace netflowhost {

StatusLine::StatusLine(std::ostream& out) : out_(out), terminal_(capture::standardOutputIsTerminal()) {}

void StatusLine::show(const std::string& text) {
  // The carriage return and erase sequence clear the whole old line, so a shorter text leaves no
  // tail; end() supplies the missing newline.
  if (terminal_) out_ << "\r\033[K" << text << std::flush;
  else out_ << text << "\n" << std::flush;
}

void StatusLine::end() {
  if (terminal_) out_ << "\n";
}

}  // namespace netflowhost
