// The demo's made-up product: five applications with folders and files on
// disk, their privacy events, a geolocation table and the connections they
// keep open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netflowhost {

struct DemoConnection {
  std::string appId;
  uint64_t pid = 0;
  std::string remoteIp;
  uint16_t remotePort = 0;
  uint16_t localPort = 0;
  uint8_t protocol = 6;
  uint64_t sendPerRound = 0;  // typical bytes per increment
  uint64_t recvPerRound = 0;
  int64_t openedUtcMs = 0;    // the connection time the producer reports
};

// The applications, as a scenario's "apps" array.
nlohmann::json demoApps();
// Passed (status 3) and blocked (status 4) privacy accesses of each
// application, as a scenario's "events" array.
nlohmann::json demoEvents();
// The geolocation table, as a scenario's "geo" array.
nlohmann::json demoGeo();
// Writes the install and data files of the demo applications under `home`.
void writeDemoFiles(const std::filesystem::path& home);
// Grows the data folders of two applications (a cache and a mailbox) and
// the install folder of a third (a plug-in).
void growDemoData(const std::filesystem::path& home);

// The connections of the session, opened shortly before `nowMs`.
std::vector<DemoConnection> demoConnections(int64_t nowMs);
// One published list: an increment of every connection (sizes varied by
// `random`), plus a loopback increment the add-in drops.
nlohmann::json demoIncrements(const std::vector<DemoConnection>& connections, std::mt19937& random,
                              int32_t biasMinutes);

}  // namespace netflowhost
