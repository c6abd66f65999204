// `netflow-host monitor`: records this machine's real traffic. Each
// interval the capture's increments are published as the product's
// producer publishes them, and the add-in is told to read them. Two
// processes do it: this one captures, with whatever privileges it has; a
// child made as the home's owner, without any, records (owner_split.h).
// This file reads the options and splits; monitor/ holds both processes.
#include <optional>
#include <string>

#include "capture/monitor_process.h"
#include "capture/owner_split.h"
#include "commands.h"
#include "failure.h"
#include "monitor/capture_process.h"
#include "monitor/monitor_options.h"
#include "monitor/recording_process.h"
#include "process/product_home.h"
#include "storage/database_location.h"
#include "ymcore_control.h"

namespace netflowhost {

namespace {

// Why `user` cannot have a history the views find, or "" when it can: the
// add-in's rules for a user id that names a folder of its own.
std::string userProblem(const std::string& user) {
  if (user.empty()) return "the user id is empty";
  if (!ymnetflowaction::isValidUtf8(user)) return "the user id is not valid UTF-8";
  if (!ymnetflowaction::isSafePathPart(user)) {
    return "the user id \"" + user + "\" is not one folder name (no '/', '\\', ':' or NUL, not \".\" or \"..\")";
  }
  return "";
}

// The options of the command line, refused before anything starts; the
// home is set by the caller.
MonitorOptions monitorOptions(const CommandLine& line) {
  MonitorOptions options;
  // By default the history is that of the account the monitor runs as.
  options.user = line.value("--user").value_or(capture::accountName());
  if (const std::string problem = userProblem(options.user); !problem.empty()) {
    throw RunError("monitor: cannot record for this user: " + problem);
  }
  options.intervalMs = line.number("--interval-ms").value_or(kDefaultIntervalMs);
  if (options.intervalMs < 10 || options.intervalMs > 3600000) {
    throw UsageError("monitor: --interval-ms must be 10 to 3600000");
  }
  options.seconds = line.number("--seconds");
  options.mergeEvery = line.number("--merge-every");
  if (options.mergeEvery && *options.mergeEvery == 0) throw UsageError("monitor: --merge-every must be at least 1");
  const std::string forced = line.value("--source").value_or("");
  if (!forced.empty() && forced != "ebpf" && forced != "sockdiag") {
    throw UsageError("monitor: --source must be ebpf or sockdiag");
  }
  options.exports = exportOptions(line);
  return options;
}

// Splits before anything privileged is opened: the recording process works
// as the home's owner and keeps nothing of the capture. Each process then
// runs its part; this one gives the recording's exit code.
int splitAndRun(const CommandLine& line, const MonitorOptions& options, capture::StopSignals& stopSignals) {
  std::string whyNot;
  const std::optional<capture::Account> owner = capture::homeAccount(options.where.home, whyNot);
  if (!owner) throw RunError("monitor: " + whyNot);
  const std::optional<capture::Split> split = capture::splitAs(*owner, whyNot);
  if (!split) throw RunError("monitor: " + whyNot);
  if (split->inChild) {
    try {
      const int code = recordForOwner(line, options, split->channel);
      capture::closeChannel(split->channel);
      return code;
    } catch (...) {
      capture::closeChannel(split->channel);
      throw;
    }
  }
  return captureForOwner(line, options, stopSignals, *split);
}

}  // namespace

int monitorCommand(const CommandLine& line) {
  const auto homeText = line.value("--home");
  if (!homeText) throw UsageError("monitor: --home DIR is required");
  MonitorOptions options = monitorOptions(line);

  // SIGINT and SIGTERM are taken by the wait between ticks, in this thread:
  // blocked before any thread starts, so that every thread inherits that
  // (the recording process too, which ends when the capture tells it).
  capture::StopSignals stopSignals;

  options.where.home = absoluteFolder(*homeText);
  options.where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  return splitAndRun(line, options, stopSignals);
}

}  // namespace netflowhost
