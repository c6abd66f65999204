/*
 * Turns the capture's deltas of one tick into the JSON increments that are published, leaving out
 * connections without bytes or without an owner. Each call refills kept_ in step with the list, so
 * its indexes hold only until the next call, while unattributed_ grows over the whole recording.
 */
#include "monitor/monitor_increments.h"

#include <string>

#include "ymapps_control.h"

namespace netflowhost {

std::string applicationOf(const std::string& executable, const std::string& command) {
  // A process gone before its executable was read still has its command
  // name from the socket's creation.
  const std::string& what = !executable.empty() ? executable : command;
  if (what.empty()) return {};
  char id[4096];
  // When no id comes back, or it does not fit the buffer, the path or command itself serves as the
  // id.
  const int32_t length = ymapps_ctl_noteExecutable(what.c_str(), id, sizeof id);
  return length > 0 && static_cast<size_t>(length) < sizeof id ? std::string(id) : what;
}

namespace {

// Matches ::ffff:a.b.c.d, ten zero bytes and then two of 0xff.
bool isMappedV4(const std::array<uint8_t, 16>& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[static_cast<size_t>(i)] != 0) return false;
  }
  return a[10] == 0xff && a[11] == 0xff;
}

}  // namespace

nlohmann::json IncrementWriter::increments(const std::vector<capture::FlowDelta>& deltas, const Moment& now,
                                           uint64_t intervalMs) {
  nlohmann::json list = nlohmann::json::array();
  kept_.clear();
  for (size_t index = 0; index < deltas.size(); ++index) {
    const capture::FlowDelta& delta = deltas[index];
    if (delta.sent == 0 && delta.received == 0) continue;
    const std::string application = applicationOf(delta.executable, delta.command);
    if (application.empty()) {
      unattributed_ += delta.sent + delta.received;
      continue;
    }
    const bool v4 = delta.end.family == 4 || isMappedV4(delta.end.remote);
    // Pushed together with the list entry, and only past both skips, or the two would drift apart.
    kept_.push_back(index);
    // Rates are bytes per second, multiplied before dividing to keep precision: 1500 bytes in 2000
    // ms give 750. An interval of 0 gives the plain byte count instead of dividing by zero.
    list.push_back({
        {"softwareID", application},
        {"ulSendedSize", delta.sent},
        {"ulRecvedSize", delta.received},
        {"ulSendRate", intervalMs ? delta.sent * 1000 / intervalMs : delta.sent},
        {"ulRecvRate", intervalMs ? delta.received * 1000 / intervalMs : delta.received},
        {"pid", delta.pid},
        {"timestamp", localFileTime(delta.firstSeenMs, now.biasMinutes)},
        {"ipFamily", v4 ? kFamilyV4 : kFamilyV6},
        {"protocol", delta.end.protocol},
        {"localIP", capture::addressText(delta.end.family, delta.end.local)},
        {"localPort", delta.end.localPort},
        {"remoteIP", capture::addressText(delta.end.family, delta.end.remote)},
        {"remotePort", delta.end.remotePort},
    });
  }
  return list;
}

}  // namespace netflowhost
