// The capture's process of `monitor`: the one that keeps the privileges.
#pragma once

#include "capture/monitor_process.h"
#include "capture/owner_split.h"
#include "command_line/arguments.h"
#include "monitor/monitor_options.h"

namespace netflowhost {

// Keeps the privileges, opens the source, and sends each read to the
// recording process until a stop signal or --seconds. Nothing of the home
// is touched here. Gives the recording process's exit code.
int captureForOwner(const CommandLine& line, const MonitorOptions& options, capture::StopSignals& stopSignals,
                    const capture::Split& split);

}  // namespace netflowhost
