// The recording process of `monitor` (recording_process.h): the home's
// owner, without capabilities. Each read the capture's process sends it
// becomes the increment list of one interval, published as the product's
// producer publishes it, and the add-in is told to read it.
#include "monitor/recording_process.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_keeper.h"
#include "capture/capture_channel.h"
#include "failure.h"
#include "monitor/monitor_exports.h"
#include "monitor/monitor_increments.h"
#include "monitor/monitor_names.h"
#include "monitor/status_line.h"
#include "process/addin_module.h"
#include "process/product_home.h"
#include "process/session_control.h"
#include "query/user_databases.h"
#include "scenario/json_fields.h"
#include "scenario/published_list.h"
#include "scenario/recorded_apps.h"
#include "scenario/time_values.h"
#include "ym/refptr.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymnetflow/skipped_remote.h"
#include "ymnetflowaction/merge_notification.h"
#include "ymusers_control.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int32_t kMergeNotification = ymnetflowaction::kMergeNowNotification;

std::string geoDatabase(const CommandLine& line) {
  if (auto given = line.value("--geo-db")) return *given;
  if (const char* set = std::getenv("NETFLOW_GEO_DATABASE")) return set;
  return NETFLOW_GEO_DATABASE;
}

// Signs `user` in and starts the add-in in the home entered, with zones
// from the country database where it can be read.
const AddinExports& startAddin(const CommandLine& line, const std::string& user, std::ostream& notes) {
  char whyNot[512] = {};
  if (!ymapps_ctl_useSystemGeo(geoDatabase(line).c_str(), "/usr/share/iso-codes", whyNot, sizeof whyNot)) {
    notes << "monitor: no IP geolocation (" << whyNot << "); zones stay unknown\n";
  }
  ymusers_ctl_signIn(user.c_str());
  const AddinExports& addin = loadAddin();
  addin.initialize();
  if (!settle()) throw RunError("monitor: the add-in did not start");
  return addin;
}

// The capture's next read into `message`. A channel that ends without a
// last read (the capture's process was killed) ends the recording as
// cleanly as a stop.
void receiveRead(int channel, capture::CaptureMessage& message) {
  if (!capture::receiveMessage(channel, message) || message.kind == capture::CaptureMessage::Kind::started) {
    message = capture::CaptureMessage();
    message.kind = capture::CaptureMessage::Kind::lastRead;
  }
}

// Every application seen is remembered in the home, so that a report in
// another process (or on another machine) names it as this one does.
void rememberNewApps(const fs::path& home, const json& list, std::set<std::string>& remembered) {
  for (const json& increment : list) {
    const std::string id = increment["softwareID"].get<std::string>();
    if (remembered.insert(id).second) rememberSeenApp(home, id);
  }
}

// What the recording has published so far.
struct PublishedTally {
  uint64_t rowsStored = 0;
  uint64_t incrementsPublished = 0;
  uint64_t bytesPublished = 0;

  void add(const json& list) {
    for (const json& increment : list) {
      // The add-in drops loopback and unspecified peers.
      const std::string remote = increment["remoteIP"].get<std::string>();
      if (!ymnetflowaction::isSkippedRemote(remote)) ++rowsStored;
    }
    incrementsPublished += list.size();
    for (const json& increment : list) {
      bytesPublished += increment["ulSendedSize"].get<uint64_t>() + increment["ulRecvedSize"].get<uint64_t>();
    }
  }
};

// The status line of one read.
std::string readStatus(const capture::CaptureMessage& message, uint64_t rowsStored) {
  uint64_t bytes = 0;
  for (const auto& delta : message.deltas) bytes += delta.sent + delta.received;
  return "connections " + std::to_string(message.tracked) + ", " + std::to_string(bytes) + " bytes this interval, " +
         std::to_string(rowsStored) + " rows stored";
}

}  // namespace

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
  const AddinExports& addin = startAddin(line, options.user, notes);
  notes << "monitor: recording user " << options.user << " in " << where.home.u8string() << " with "
        << (message.source == capture::SourceKind::ebpf ? "eBPF" : "socket polling") << ", " << desktopApps
        << " desktop applications known\n";
  const std::string unattributedReason = message.unattributedReason;
  // The archive follows every merge, through a session of the add-in itself.
  auto session = Ym::RefPtr<ymnetflowaction::AppNetflowAction>::adopt(addin.openQuerySession());
  if (session) session->addRef();
  ArchiveKeeper archive(databaseFile(where.home, where.seed, options.user), options.user, notes);
  constexpr auto kArchiveCheck = std::chrono::seconds(5);
  MonitorNames names(databaseFile(where.home, where.seed, options.user), options.user, notes);
  // The exports run here, as the home's owner, never in the capture's
  // privileged process.
  MonitorExports exports(options.exports, message.source == capture::SourceKind::ebpf ? "ebpf" : "sockdiag", notes);

  IncrementWriter writer;
  std::set<std::string> remembered;
  StatusLine status(std::cout);
  auto nextMerge = std::chrono::steady_clock::now() + std::chrono::seconds(options.mergeEvery.value_or(0));
  PublishedTally published;
  for (bool last = false; !last;) {
    // One read of the capture: publish, hand to the add-in.
    receiveRead(channel, message);
    last = message.kind == capture::CaptureMessage::Kind::lastRead;
    const std::vector<capture::FlowDelta>& deltas = message.deltas;
    const Moment moment = Moment::now();
    names.take(message, moment.utcMs);
    const json list = writer.increments(deltas, moment, options.intervalMs);
    rememberNewApps(where.home, list, remembered);
    if (!publishList(dumpJson(list))) throw RunError("monitor: the key-value store refused the increment list");
    if (!list.empty()) addin.updateNetflow();
    exports.interval(deltas, writer.keptDeltas(), list, options.intervalMs, message.tracked, writer.unattributedBytes(),
                     moment.utcMs);
    published.add(list);
    status.show(readStatus(message, published.rowsStored));
    if (!last && options.mergeEvery && std::chrono::steady_clock::now() >= nextMerge) {
      ymconfig_ctl_notify(kMergeNotification);
      nextMerge += std::chrono::seconds(*options.mergeEvery);
    }
    if (session) archive.check(*session.get(), kArchiveCheck);
  }
  status.end();
  publishList("[]");
  if (!settle()) throw RunError("monitor: the add-in's queue did not finish");
  if (session) archive.afterMerges(*session.get());
  session.reset();
  addin.stop();
  if (!settle()) throw RunError("monitor: the add-in did not stop");
  notes << "monitor: stopped, " << published.incrementsPublished << " increments of " << published.bytesPublished
        << " bytes published, " << writer.unattributedBytes() << " bytes without an owner left out";
  if (writer.unattributedBytes() > 0 && !unattributedReason.empty()) notes << " (" << unattributedReason << ")";
  notes << "\nmonitor: " << names.summary() << "\n";
  return kExitOk;
}

}  // namespace netflowhost
