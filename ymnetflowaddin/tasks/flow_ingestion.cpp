#include "tasks/flow_ingestion.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "ym/clock.h"
#include "ym/platform/env.h"
#include "ymapps/ymapps.h"
#include "ymcore/siblings.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

// The file-time value of 1970-01-01 00:00.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;  // 0x19DB1DED53E8000
// A file time counts 100 ns steps, so 10000 of them make one millisecond.
constexpr uint64_t kFileTimeUnitsPerMs = 10000;
// Bounds in milliseconds for the stored duration; see durationOf.
constexpr uint64_t kShortestDuration = 1000;
constexpr uint64_t kLongestDuration = 5000;

}  // namespace

// Example: 8 hours past 1970 local time is 28800000 ms; with a bias of -480 minutes, 28800000 is
// taken off and the result is 0.
uint64_t linkTimeOf(uint64_t localFileTime, int32_t biasMinutes) {
  // The comparison guards the unsigned subtraction, which would wrap for an earlier time. Signed
  // arithmetic follows because a negative bias can take the sum below zero.
  const int64_t localMs = localFileTime >= kFileTimeOf1970
                              ? static_cast<int64_t>((localFileTime - kFileTimeOf1970) / kFileTimeUnitsPerMs)
                              : 0;
  return static_cast<uint64_t>(localMs + static_cast<int64_t>(biasMinutes) * 60000);
}

// With now = 10000, a link time of 7000 gives 3000, 9500 gives 1000 (raised from 500), and 10001
// wraps and gives 5000.
uint64_t durationOf(uint64_t now, uint64_t linkTime) {
  const uint64_t elapsed = now - linkTime;
  if (elapsed >= kLongestDuration) return kLongestDuration;
  if (elapsed > kShortestDuration) return elapsed;
  return kShortestDuration;
}

// Searches the full length of the string, past any NUL; an empty id passes.
bool isUsableAppId(const std::string& appId) { return appId.find('\0') == std::string::npos; }

bool hasUsableByteCounts(const RealtimeFlowInc& inc) {
  constexpr uint64_t kLargestCount = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return inc.sent <= kLargestCount && inc.received <= kLargestCount;
}

IngestionRows buildIngestionRows(const std::vector<RealtimeFlowInc>& batch, ipgeo::IYmIPGeo* geo,
                                 int32_t biasMinutes, uint64_t now) {
  IngestionRows rows;
  for (const RealtimeFlowInc& inc : batch) {
    if (isSkippedRemote(inc.remoteIp)) continue;
    if (!isUsableAppId(inc.softwareId)) {
      ++rows.unusableAppIds;
      continue;
    }
    if (!hasUsableByteCounts(inc)) {
      ++rows.unusableByteCounts;
      continue;
    }
    const uint64_t linkTime = linkTimeOf(inc.timestamp, biasMinutes);
    const std::string zone = zoneOf(inc.remoteIp, geo);

    NetflowActionModel flow;
    flow.timestamp = now;
    flow.link_time = linkTime;
    flow.appid = inc.softwareId;
    flow.local_ip = inc.localIp;
    flow.local_port = inc.localPort;
    flow.remote_ip = inc.remoteIp;
    flow.remote_port = inc.remotePort;
    flow.domain = inc.remoteIp;  // no name resolution: the address is the domain
    flow.zone = zone;
    flow.pid = inc.pid;
    flow.family = inc.ipFamily;
    flow.prot = inc.protocol;
    flow.end_time = now;
    flow.duration = durationOf(now, linkTime);
    flow.send_flow = inc.sent;
    flow.recv_flow = inc.received;
    flow.remote_ip_type = 0;
    rows.netflows.push_back(std::move(flow));

    AppPortModel port;
    port.timestamp = now;
    port.appid = inc.softwareId;
    port.domain = inc.remoteIp;
    port.port = inc.remotePort;
    rows.appPorts.push_back(std::move(port));

    DomainZoneModel domainZone;
    domainZone.timestamp = now;
    domainZone.appid = inc.softwareId;
    domainZone.domain = inc.remoteIp;
    domainZone.zone = zone;
    rows.domainZones.push_back(std::move(domainZone));
  }
  return rows;
}

void ingestBatch(const std::vector<RealtimeFlowInc>& batch, YmAppNetflowAction& facade) {
  ipgeo::IYmIPGeo* geo = nullptr;  // owned by ymapps: no reference taken
  if (auto getIpGeo = ym::siblingFunction<YmGetIPGeoFn>(YMAPPS_MODULE, "GetIPGeo")) geo = getIpGeo();
  if (!geo) YM_LOG(ym::log::kError, "NetflowAddin::can not get ipgeo::IYmIPGeo*, dll exception?");

  const int32_t biasMinutes = ym::os::env().timeZoneBiasMinutes();
  YM_LOG(ym::log::kDetail, "NetflowAddin::postTask::updateNetflow");
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());

  const IngestionRows rows = buildIngestionRows(batch, geo, biasMinutes, now);
  if (rows.unusableAppIds > 0) {
    YM_LOG(ym::log::kError, "NetflowAddin::postTask::updateNetflow, dropped increments whose softwareID holds a NUL:",
           rows.unusableAppIds);
  }
  if (rows.unusableByteCounts > 0) {
    YM_LOG(ym::log::kError,
           "NetflowAddin::postTask::updateNetflow, dropped increments whose ulSendedSize or ulRecvedSize is negative "
           "or above 2^63 - 1:",
           rows.unusableByteCounts);
  }
  // Each write takes the lock for itself; a kind with no rows takes none.
  NetworkActionDB& db = facade.addinDatabase();
  if (!rows.netflows.empty()) db.insertNetflows(rows.netflows);
  if (!rows.appPorts.empty()) db.upsertAppPorts(rows.appPorts);
  if (!rows.domainZones.empty()) db.upsertDomainZones(rows.domainZones);
}

}  // namespace ymnetflowaction
