// The recording process of `monitor`: the home's owner, without capabilities.
#pragma once

#include "command_line/arguments.h"
#include "monitor/monitor_options.h"

namespace netflowhost {

// Makes and writes everything of the home, runs the add-in, and publishes
// what the capture's process sends over `channel`, until the last read or
// the end of the channel. Gives the exit code.
int recordForOwner(const CommandLine& line, const MonitorOptions& options, int channel);

}  // namespace netflowhost
