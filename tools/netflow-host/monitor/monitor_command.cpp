// `netflow-host monitor`: records this machine's real traffic. Each
// interval the capture's increments are published as the product's
// producer publishes them, and the add-in is told to read them. Two
// processes do it: this one captures, with whatever privileges it has; a
// child made as the home's owner, without any, records (owner_split.h).
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "process/addin_module.h"
#include "capture/capture_channel.h"
#include "capture/owner_split.h"
#include "storage/database_location.h"
#include "command_line/arguments.h"
#include "capture/flow_source.h"
#include "capture/monitor_process.h"
#include "commands.h"
#include "failure.h"
#include "scenario/json_fields.h"
#include "monitor/monitor_exports.h"
#include "monitor/monitor_increments.h"
#include "process/product_home.h"
#include "scenario/published_list.h"
#include "scenario/recorded_apps.h"
#include "process/session_control.h"
#include "scenario/time_values.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymnetflow/skipped_remote.h"
#include "ymnetflowaction/merge_notification.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr uint64_t kDefaultIntervalMs = 1000;
constexpr int32_t kMergeNotification = ymnetflowaction::kMergeNowNotification;

// The option wins over the environment variable, which wins over the path compiled in. A variable
// that is set but empty still counts as set.
std::string geoDatabase(const CommandLine& line) {
  if (auto given = line.value("--geo-db")) return *given;
  if (const char* set = std::getenv("NETFLOW_GEO_DATABASE")) return set;
  return NETFLOW_GEO_DATABASE;
}

// Shows progress in two ways: on a terminal each text replaces the one before, while in a file or
// pipe each becomes a line of its own. The check asks about standard output, so the stream given
// should be std::cout.
class StatusLine {
 public:
  explicit StatusLine(std::ostream& out) : out_(out), terminal_(capture::standardOutputIsTerminal()) {}
  void show(const std::string& text) {
    // Returns to the first column and erases to the end of the line, so a shorter text leaves no
    // tail of a longer one.
    if (terminal_) out_ << "\r\033[K" << text << std::flush;
    else out_ << text << "\n" << std::flush;
  }
  // The last status has no line break on a terminal; this adds it so that what follows starts on a
  // fresh line.
  void end() {
    if (terminal_) out_ << "\n";
  }

 private:
  std::ostream& out_;
  const bool terminal_;
};

// With no --source, eBPF is tried first and a failure only leads to a note and socket polling.
// With ebpf the same failure is a RunError, and with sockdiag eBPF is not tried at all. The result
// is never null.
std::unique_ptr<capture::FlowSource> openSource(const CommandLine& line, std::ostream& notes) {
  capture::SourceOptions options;
  if (auto cgroup = line.value("--cgroup")) options.cgroup = *cgroup;
  const std::string forced = line.value("--source").value_or("");
  if (!forced.empty() && forced != "ebpf" && forced != "sockdiag") {
    throw UsageError("monitor: --source must be ebpf or sockdiag");
  }
  std::string whyNot;
  if (forced != "sockdiag") {
    if (auto source = capture::openEbpfSource(options, whyNot)) return source;
    if (forced == "ebpf") throw RunError("monitor: eBPF capture unavailable: " + whyNot);
    notes << "monitor: eBPF capture unavailable (" << whyNot << "); falling back to socket polling\n";
  }
  std::string fallbackWhyNot;
  auto source = capture::openSockDiagSource(options, fallbackWhyNot);
  if (!source) throw RunError("monitor: no capture source: " + fallbackWhyNot);
  if (!source->limits().empty()) notes << "monitor: " << source->limits() << "\n";
  return source;
}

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

struct MonitorOptions {
  ProductHome where;
  std::string user;
  uint64_t intervalMs = kDefaultIntervalMs;
  std::optional<uint64_t> seconds;
  std::optional<uint64_t> mergeEvery;
  MonitorExportOptions exports;
};

// The recording process: the home's owner, without capabilities. It makes
// and writes everything of the home, runs the add-in, and publishes what
// the capture's process sends it, until the last read or the end of the
// channel.
int recordForOwner(const CommandLine& line, const MonitorOptions& options, int channel) {
  capture::CaptureMessage message;
  // No start: the capture could not begin, and its process says why.
  if (!capture::receiveMessage(channel, message) || message.kind != capture::CaptureMessage::Kind::started) {
    return kExitFailed;
  }
  const ProductHome& where = options.where;
  std::ostream& notes = std::cerr;
  enterProductHome(where);
  clearPublishedList();
  const int32_t desktopApps = knowAppsForRecording(where.home);
  char whyNot[512] = {};
  if (!ymapps_ctl_useSystemGeo(geoDatabase(line).c_str(), "/usr/share/iso-codes", whyNot, sizeof whyNot)) {
    notes << "monitor: no IP geolocation (" << whyNot << "); zones stay unknown\n";
  }
  ymusers_ctl_signIn(options.user.c_str());
  const AddinExports& addin = loadAddin();
  addin.initialize();
  if (!settle()) throw RunError("monitor: the add-in did not start");
  notes << "monitor: recording user " << options.user << " in " << where.home.u8string() << " with "
        << (message.source == capture::SourceKind::ebpf ? "eBPF" : "socket polling") << ", " << desktopApps
        << " desktop applications known\n";
  const std::string unattributedReason = message.unattributedReason;
  // The exports run here, as the home's owner, never in the capture's
  // privileged process.
  MonitorExports exports(options.exports, message.source == capture::SourceKind::ebpf ? "ebpf" : "sockdiag", notes);

  IncrementWriter writer;
  std::set<std::string> remembered;
  StatusLine status(std::cout);
  auto nextMerge = std::chrono::steady_clock::now() + std::chrono::seconds(options.mergeEvery.value_or(0));
  uint64_t rowsStored = 0;
  uint64_t incrementsPublished = 0;
  uint64_t bytesPublished = 0;
  for (bool last = false; !last;) {
    // One read of the capture: publish, hand to the add-in. A channel that
    // ends without a last read (the capture's process was killed) ends the
    // recording as cleanly as a stop.
    if (!capture::receiveMessage(channel, message) || message.kind == capture::CaptureMessage::Kind::started) {
      message = capture::CaptureMessage();
      message.kind = capture::CaptureMessage::Kind::lastRead;
    }
    last = message.kind == capture::CaptureMessage::Kind::lastRead;
    const std::vector<capture::FlowDelta>& deltas = message.deltas;
    const Moment moment = Moment::now();
    const json list = writer.increments(deltas, moment, options.intervalMs);
    for (const json& increment : list) {
      const std::string id = increment["softwareID"].get<std::string>();
      if (remembered.insert(id).second) {
        // Every application seen is remembered in the home, so that a
        // report in another process (or on another machine) names it as
        // this one does.
        rememberSeenApp(where.home, id);
      }
    }
    if (!publishList(dumpJson(list))) throw RunError("monitor: the key-value store refused the increment list");
    if (!list.empty()) addin.updateNetflow();
    exports.interval(deltas, writer.keptDeltas(), list, options.intervalMs, message.tracked, writer.unattributedBytes(),
                     moment.utcMs);
    for (const json& increment : list) {
      // The add-in drops loopback and unspecified peers.
      const std::string remote = increment["remoteIP"].get<std::string>();
      if (!ymnetflowaction::isSkippedRemote(remote)) ++rowsStored;
    }
    incrementsPublished += list.size();
    for (const json& increment : list) {
      bytesPublished += increment["ulSendedSize"].get<uint64_t>() + increment["ulRecvedSize"].get<uint64_t>();
    }
    uint64_t bytes = 0;
    for (const auto& delta : deltas) bytes += delta.sent + delta.received;
    status.show("connections " + std::to_string(message.tracked) + ", " + std::to_string(bytes) +
                " bytes this interval, " + std::to_string(rowsStored) + " rows stored");
    if (!last && options.mergeEvery && std::chrono::steady_clock::now() >= nextMerge) {
      ymconfig_ctl_notify(kMergeNotification);
      nextMerge += std::chrono::seconds(*options.mergeEvery);
    }
  }
  status.end();
  publishList("[]");
  if (!settle()) throw RunError("monitor: the add-in's queue did not finish");
  addin.stop();
  if (!settle()) throw RunError("monitor: the add-in did not stop");
  notes << "monitor: stopped, " << incrementsPublished << " increments of " << bytesPublished << " bytes published, "
        << writer.unattributedBytes() << " bytes without an owner left out";
  if (writer.unattributedBytes() > 0 && !unattributedReason.empty()) notes << " (" << unattributedReason << ")";
  notes << "\n";
  return kExitOk;
}

// The capture's process: keeps the privileges, opens the source, and sends
// each read to the recording process until a stop signal or --seconds.
// Nothing of the home is touched here.
int captureForOwner(const CommandLine& line, const MonitorOptions& options, capture::StopSignals& stopSignals,
                    const capture::Split& split) {
  std::ostream& notes = std::cerr;
  std::unique_ptr<capture::FlowSource> source;
  try {
    for (const std::string& missing : capture::missingPrivileges()) notes << "monitor: " << missing << "\n";
    source = openSource(line, notes);
  } catch (...) {
    // The recording process ends without touching the home.
    capture::closeChannel(split.channel);
    capture::waitForChild(split.child);
    throw;
  }
  capture::CaptureMessage started;
  started.kind = capture::CaptureMessage::Kind::started;
  started.source = source->kind();
  started.unattributedReason = source->attributionLimits();
  if (!started.unattributedReason.empty()) {
    notes << "monitor: bytes of connections without an owner are left out and counted at the end: "
          << started.unattributedReason << "\n";
  }
  bool listening = capture::sendMessage(split.channel, started);
  const auto begun = std::chrono::steady_clock::now();
  bool stopping = false;
  while (listening) {
    capture::CaptureMessage read;
    read.kind = stopping ? capture::CaptureMessage::Kind::lastRead : capture::CaptureMessage::Kind::read;
    read.deltas = source->read(stopping ? capture::ReadKind::last : capture::ReadKind::regular);
    read.tracked = source->tracked();
    // The recording process has ended (it said why): so does the capture.
    listening = capture::sendMessage(split.channel, read);
    if (stopping) break;
    // Wait for the next tick or a stop signal; a stop makes one last read.
    auto wait = std::chrono::milliseconds(options.intervalMs);
    if (options.seconds) {
      const auto left = begun + std::chrono::seconds(*options.seconds) - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds(0)) {
        stopping = true;
        continue;
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
    if (stopSignals.wait(wait)) stopping = true;
  }
  capture::closeChannel(split.channel);
  const int code = capture::waitForChild(split.child);
  source.reset();
  return code;
}

}  // namespace

int monitorCommand(const CommandLine& line) {
  const auto homeText = line.value("--home");
  if (!homeText) throw UsageError("monitor: --home DIR is required");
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

  // SIGINT and SIGTERM are taken by the wait between ticks, in this thread:
  // blocked before any thread starts, so that every thread inherits that
  // (the recording process too, which ends when the capture tells it).
  capture::StopSignals stopSignals;

  options.where.home = absoluteFolder(*homeText);
  options.where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  // Split before anything privileged is opened: the recording process works
  // as the home's owner and keeps nothing of the capture.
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

}  // namespace netflowhost
