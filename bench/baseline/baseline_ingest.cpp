#include "baseline/baseline_ingest.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "baseline/baseline_writes.h"
#include "ymapps/ymapps.h"

namespace ymbench::baseline {
namespace {

using ymnetflowaction::AppPortModel;
using ymnetflowaction::DomainZoneModel;
using ymnetflowaction::NetflowActionModel;

// Missing keys and values that are neither numbers nor booleans give 0, so a partial element still
// makes a row. Fractions are cut off (7.9 gives 7), and a negative integer wraps to a large
// unsigned value.
uint64_t number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) return static_cast<uint64_t>(it->get<int64_t>());
  if (it->is_number_float()) return static_cast<uint64_t>(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  return 0;
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The broadcast address is settled without the service. A Chinese address gets its region in place
// of the country, and a null service, a failed lookup or a missing name all end as 未知地区.
std::string zoneOf(const std::string& ip, ipgeo::IYmIPGeo* geo) {
  std::string zone;
  if (ip.compare(0, 15, "255.255.255.255") == 0) {
    zone = "局域网络";
  } else if (geo) {
    if (ipgeo::IPGeoLocation* at = geo->lookup(ip.c_str(), 0)) {
      at->addRef();
      if (at->isPublic() == 0) {
        zone = "局域网络";
      } else {
        zone = at->country() ? at->country() : "";
        if (zone == "中国") zone = at->region() ? at->region() : "";
      }
      at->release();
    }
  }
  return zone.empty() ? "未知地区" : zone;
}

}  // namespace

size_t ingestText(KeyedConnection& db, const std::string& json, ipgeo::IYmIPGeo* geo, int32_t biasMinutes,
                  uint64_t now) {
  const nlohmann::json list = nlohmann::json::parse(json, nullptr, false, false);
  if (!list.is_array()) return 0;
  std::vector<NetflowActionModel> flows;
  std::vector<AppPortModel> ports;
  std::vector<DomainZoneModel> zones;
  for (const nlohmann::json& inc : list) {
    if (!inc.is_object()) continue;
    const std::string remote = text(inc, "remoteIP");
    if (remote.compare(0, 4, "127.") == 0 || remote.compare(0, 7, "0.0.0.0") == 0) continue;
    const uint64_t fileTime = number(inc, "timestamp");
    // FILETIME counts 100 ns ticks from 1601, so the constant moves the origin to 1970 and the
    // division gives milliseconds: 116444736050000000 becomes 5000. Earlier or missing times
    // become 0 instead of wrapping.
    const int64_t localMs =
        fileTime >= 116444736000000000ULL ? static_cast<int64_t>((fileTime - 116444736000000000ULL) / 10000) : 0;
    NetflowActionModel flow;
    flow.timestamp = now;
    flow.link_time = static_cast<uint64_t>(localMs + int64_t{biasMinutes} * 60000);
    const uint64_t elapsed = now - flow.link_time;
    // Held between 1000 and 5000 ms: 300 gives 1000, 3200 stays, 9000 gives 5000.
    flow.duration = elapsed >= 5000 ? 5000 : elapsed > 1000 ? elapsed : 1000;
    flow.appid = text(inc, "softwareID");
    flow.local_ip = text(inc, "localIP");
    flow.local_port = static_cast<uint16_t>(number(inc, "localPort"));
    flow.remote_ip = remote;
    flow.remote_port = static_cast<uint16_t>(number(inc, "remotePort"));
    flow.domain = remote;
    flow.zone = zoneOf(remote, geo);
    flow.pid = number(inc, "pid");
    flow.family = static_cast<uint16_t>(number(inc, "ipFamily"));
    flow.prot = static_cast<uint8_t>(number(inc, "protocol"));
    flow.end_time = now;
    flow.send_flow = number(inc, "ulSendedSize");
    flow.recv_flow = number(inc, "ulRecvedSize");
    AppPortModel port;
    port.timestamp = now;
    port.port = flow.remote_port;
    port.appid = flow.appid;
    port.domain = remote;
    ports.push_back(std::move(port));
    DomainZoneModel zone;
    zone.timestamp = now;
    zone.appid = flow.appid;
    zone.domain = remote;
    zone.zone = flow.zone;
    zones.push_back(std::move(zone));
    flows.push_back(std::move(flow));
  }
  if (!flows.empty()) insertNetflows(db, flows);
  if (!ports.empty()) upsertAppPorts(db, ports);
  if (!zones.empty()) upsertDomainZones(db, zones);
  return flows.size();
}

}  // namespace ymbench::baseline
