// `netflow-host monitor`: records this machine's real traffic. Each
// interval the capture's increments are published as the product's
// producer publishes them, and the add-in is told to read them.
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "process/addin_module.h"
#include "command_line/arguments.h"
#include "capture/flow_source.h"
#include "capture/monitor_process.h"
#include "commands.h"
#include "failure.h"
#include "scenario/json_fields.h"
#include "monitor/monitor_increments.h"
#include "process/product_home.h"
#include "scenario/published_list.h"
#include "scenario/scene.h"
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

std::string geoDatabase(const CommandLine& line) {
  if (auto given = line.value("--geo-db")) return *given;
  if (const char* set = std::getenv("NETFLOW_GEO_DATABASE")) return set;
  return NETFLOW_GEO_DATABASE;
}

class StatusLine {
 public:
  explicit StatusLine(std::ostream& out) : out_(out), terminal_(capture::standardOutputIsTerminal()) {}
  void show(const std::string& text) {
    if (terminal_) out_ << "\r\033[K" << text << std::flush;
    else out_ << text << "\n" << std::flush;
  }
  void end() {
    if (terminal_) out_ << "\n";
  }

 private:
  std::ostream& out_;
  const bool terminal_;
};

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

}  // namespace

int monitorCommand(const CommandLine& line) {
  const auto homeText = line.value("--home");
  if (!homeText) throw UsageError("monitor: --home DIR is required");
  // By default the history is that of the account the monitor runs as.
  const std::string user = line.value("--user").value_or(capture::accountName());
  const uint64_t intervalMs = line.number("--interval-ms").value_or(kDefaultIntervalMs);
  if (intervalMs < 10 || intervalMs > 3600000) throw UsageError("monitor: --interval-ms must be 10 to 3600000");
  const std::optional<uint64_t> seconds = line.number("--seconds");
  const std::optional<uint64_t> mergeEvery = line.number("--merge-every");
  if (mergeEvery && *mergeEvery == 0) throw UsageError("monitor: --merge-every must be at least 1");

  // SIGINT and SIGTERM are taken by the wait between ticks, in this thread:
  // blocked before any thread starts, so that every thread inherits that.
  capture::StopSignals stopSignals;

  ProductHome where;
  where.home = absoluteFolder(*homeText);
  where.seed = line.value("--seed").value_or(YMCORE_DEFAULT_SEED);
  std::ostream& notes = std::cerr;
  for (const std::string& missing : capture::missingPrivileges()) notes << "monitor: " << missing << "\n";
  auto source = openSource(line, notes);

  enterProductHome(where);
  clearPublishedList();
  restoreApps(where.home);
  const int32_t desktopApps = ymapps_ctl_useSystemApps();
  char whyNot[512] = {};
  if (!ymapps_ctl_useSystemGeo(geoDatabase(line).c_str(), "/usr/share/iso-codes", whyNot, sizeof whyNot)) {
    notes << "monitor: no IP geolocation (" << whyNot << "); zones stay unknown\n";
  }
  ymusers_ctl_signIn(user.c_str());
  const AddinExports& addin = loadAddin();
  addin.initialize();
  if (!settle()) throw RunError("monitor: the add-in did not start");
  notes << "monitor: recording user " << user << " in " << where.home.u8string() << " with "
        << (source->kind() == capture::SourceKind::ebpf ? "eBPF" : "socket polling") << ", " << desktopApps
        << " desktop applications known\n";

  IncrementWriter writer;
  std::set<std::string> remembered;
  StatusLine status(std::cout);
  const auto started = std::chrono::steady_clock::now();
  auto nextMerge = started + std::chrono::seconds(mergeEvery.value_or(0));
  uint64_t rowsStored = 0;
  uint64_t incrementsPublished = 0;
  uint64_t bytesPublished = 0;
  bool stopping = false;
  while (true) {
    // One tick: read, publish, hand to the add-in.
    const auto kind = stopping ? capture::ReadKind::last : capture::ReadKind::regular;
    const std::vector<capture::FlowDelta> deltas = source->read(kind);
    const Moment moment = Moment::now();
    const json list = writer.increments(deltas, moment, intervalMs);
    for (const json& increment : list) {
      const std::string id = increment["softwareID"].get<std::string>();
      if (remembered.insert(id).second && id.find('/') == 0) {
        // Executables are remembered in the home, so that a report in
        // another process names them as this one does.
        addApps(json::array({{{"id", id}, {"name", fs::path(id).filename().string()},
                              {"install", fs::path(id).parent_path().string()}}}),
                where.home, "monitor");
      }
    }
    if (!publishList(dumpJson(list))) throw RunError("monitor: the key-value store refused the increment list");
    if (!list.empty()) addin.updateNetflow();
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
    status.show("connections " + std::to_string(source->tracked()) + ", " + std::to_string(bytes) +
                " bytes this interval, " + std::to_string(rowsStored) + " rows stored");
    if (stopping) break;
    if (mergeEvery && std::chrono::steady_clock::now() >= nextMerge) {
      ymconfig_ctl_notify(kMergeNotification);
      nextMerge += std::chrono::seconds(*mergeEvery);
    }
    // Wait for the next tick or a stop signal; a stop makes one last tick.
    auto wait = std::chrono::milliseconds(intervalMs);
    if (seconds) {
      const auto left = started + std::chrono::seconds(*seconds) - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds(0)) {
        stopping = true;
        continue;
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
    if (stopSignals.wait(wait)) stopping = true;
  }
  status.end();
  publishList("[]");
  if (!settle()) throw RunError("monitor: the add-in's queue did not finish");
  addin.stop();
  if (!settle()) throw RunError("monitor: the add-in did not stop");
  source.reset();
  capture::handToFolderOwner(where.home);
  notes << "monitor: stopped, " << incrementsPublished << " increments of " << bytesPublished << " bytes published, "
        << writer.unattributedBytes() << " bytes without an owner left out\n";
  return kExitOk;
}

}  // namespace netflowhost
