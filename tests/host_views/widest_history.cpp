// Writes a week of history with the widest values a view must show into a
// product home, through the add-in's own database code, and prints what it
// wrote as JSON: the figures every view of that home must show, worked out
// here from the rows alone.
//
//     host_views_widest_history HOME NOW_MS
//
// The history: a full IPv6 address with ten five-digit ports, byte counts
// of TiB, durations of days, a name of East Asian characters wider than any
// column, names that are spreadsheet formulas or terminal controls, sizes
// measured from zero beside sizes with a measurement before the range,
// detail not merged yet, and rows outside the range that must not count.
// The range is the week up to NOW_MS, as the served view's "Last week".
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/network_action_db.h"
#include "storage/network_action_storage.h"
#include "table_rows.h"
#include "ymcore_control.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ymtest::AppActionRow;
using ymtest::AppFileRow;
using ymtest::AppPortRow;
using ymtest::DetailRow;
using ymtest::DomainActionRow;
using ymtest::DomainZoneRow;

constexpr uint64_t kMinute = 60000;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = 24 * kHour;
constexpr uint64_t kTiB = 1ull << 40;
constexpr uint64_t kMiB = 1ull << 20;
const char kUser[] = "wide-user";
const char kSeed[] = "S-1-5-21-7007";

// What one application's rows add up to, kept beside the rows themselves.
struct Expected {
  std::string id, name;
  uint64_t send = 0, recv = 0, count = 0, duration = 0, pass = 0, block = 0;
  int64_t appInc = 0, dataInc = 0;
  uint64_t files = 0;
  bool fromZero = false;
  uint64_t unmergedRows = 0;
  json stamps = json::array();  // {"at", "bytes"} of every row in the range
  std::map<std::string, json> domains;
};

struct Writer {
  ymnetflowaction::NetworkActionDB& db;
  uint64_t start, end;
  std::vector<Expected> apps;

  Expected& app(const std::string& id, const std::string& name) {
    apps.push_back({});
    apps.back().id = id;
    apps.back().name = name;
    return apps.back();
  }

  bool inRange(uint64_t at) const { return at >= start && at < end; }

  json& domainOf(Expected& a, const std::string& domain) {
    json& d = a.domains[domain];
    if (d.is_null()) {
      d = {{"domain", domain}, {"send", 0}, {"recv", 0}, {"count", 0}, {"duration", 0},
           {"ports", json::array()}, {"zones", json::array()}};
    }
    return d;
  }

  // One merge's aggregate rows: the application's and one per domain.
  void merged(Expected& a, uint64_t at, uint64_t count, uint64_t duration, uint64_t pass, uint64_t block,
              const std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>>& perDomain) {
    uint64_t send = 0, recv = 0;
    std::vector<ymnetflowaction::DomainActionModel> rows;
    for (const auto& [domain, bytes] : perDomain) {
      send += bytes.first;
      recv += bytes.second;
      rows.push_back(DomainActionRow()
                         .app(a.id)
                         .domain(domain)
                         .at(at)
                         .bytes(bytes.first, bytes.second)
                         .count(count)
                         .duration(duration));
    }
    db.insertAppActions({AppActionRow()
                             .app(a.id)
                             .at(at)
                             .bytes(send, recv)
                             .count(count * perDomain.size())
                             .duration(duration * perDomain.size())
                             .pass(pass)
                             .block(block)});
    db.insertDomainActions(rows);
    if (!inRange(at)) return;
    a.send += send;
    a.recv += recv;
    a.count += count * perDomain.size();
    a.duration += duration * perDomain.size();
    a.pass += pass;
    a.block += block;
    a.stamps.push_back({{"at", at}, {"bytes", send + recv}});
    for (const auto& [domain, bytes] : perDomain) {
      json& d = domainOf(a, domain);
      d["send"] = d["send"].get<uint64_t>() + bytes.first;
      d["recv"] = d["recv"].get<uint64_t>() + bytes.second;
      d["count"] = d["count"].get<uint64_t>() + count;
      d["duration"] = d["duration"].get<uint64_t>() + duration;
    }
  }

  // One detail row not merged yet: a connection of its own (its remote
  // port tells it apart).
  void detail(Expected& a, const std::string& domain, uint64_t at, uint64_t send, uint64_t recv, uint16_t port,
              uint64_t duration, const std::string& zone) {
    db.insertNetflows({DetailRow()
                           .app(a.id)
                           .domain(domain)
                           .at(at)
                           .bytes(send, recv)
                           .remotePort(port)
                           .duration(duration)
                           .zone(zone)});
    ports(a, domain, at, {port});
    zones(a, domain, at, {zone});
    if (!inRange(at)) return;
    a.send += send;
    a.recv += recv;
    a.count += 1;
    a.duration += duration;
    a.unmergedRows += 1;
    a.stamps.push_back({{"at", at}, {"bytes", send + recv}});
    json& d = domainOf(a, domain);
    d["send"] = d["send"].get<uint64_t>() + send;
    d["recv"] = d["recv"].get<uint64_t>() + recv;
    d["count"] = d["count"].get<uint64_t>() + 1;
    d["duration"] = d["duration"].get<uint64_t>() + duration;
  }

  void ports(Expected& a, const std::string& domain, uint64_t at, const std::vector<uint16_t>& list) {
    std::vector<ymnetflowaction::AppPortModel> rows;
    for (uint16_t p : list) rows.push_back(AppPortRow().app(a.id).domain(domain).at(at).port(p));
    db.upsertAppPorts(rows);
    json& known = domainOf(a, domain)["ports"];
    for (uint16_t p : list) {
      if (std::find(known.begin(), known.end(), p) == known.end()) known.push_back(p);
    }
  }

  void zones(Expected& a, const std::string& domain, uint64_t at, const std::vector<std::string>& list) {
    std::vector<ymnetflowaction::DomainZoneModel> rows;
    for (const std::string& z : list) rows.push_back(DomainZoneRow().app(a.id).domain(domain).at(at).zone(z));
    db.upsertDomainZones(rows);
    json& known = domainOf(a, domain)["zones"];
    for (const std::string& z : list) {
      if (std::find(known.begin(), known.end(), z) == known.end()) known.push_back(z);
    }
  }
};

json toJson(const Expected& a) {
  json domains = json::array();
  for (const auto& [name, d] : a.domains) {
    if (d["send"].get<uint64_t>() + d["recv"].get<uint64_t>() > 0) domains.push_back(d);
  }
  return {{"id", a.id},         {"name", a.name},       {"send", a.send},         {"recv", a.recv},
          {"count", a.count},   {"duration", a.duration}, {"pass", a.pass},      {"block", a.block},
          {"appInc", a.appInc}, {"dataInc", a.dataInc}, {"files", a.files},      {"fromZero", a.fromZero},
          {"unmergedRows", a.unmergedRows}, {"stamps", a.stamps}, {"domains", domains}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: host_views_widest_history HOME NOW_MS\n";
    return 2;
  }
  const fs::path home = fs::absolute(fs::u8path(argv[1]));
  const uint64_t now = std::stoull(argv[2]);
  fs::create_directories(home / "netflow-host");
  ymcore_ctl_set_home(home.u8string().c_str());
  ymcore_ctl_set_seed(kSeed);
  json out;
  {
    ymnetflowaction::NetworkActionStorage storage(kUser);
    Writer w{*storage.db(), now + 1 - 7 * kDay, now + 1, {}};
    w.apps.reserve(8);  // the references below stay valid

    const std::string v6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
    Expected& wide = w.app("app.wide", "网络浏览器网络浏览器网络浏览器网络浏览器");
    // Outside the range: a merge eight days ago.
    w.merged(wide, now - 8 * kDay, 1, kHour, 0, 0, {{v6, {7 * kTiB, 7 * kTiB}}});
    w.merged(wide, now - 6 * kDay + 5 * kHour, 40, 2 * kDay, 3, 1,
             {{v6, {kTiB + 123, 2 * kTiB + 456}}, {"198.51.100.20", {5 * kMiB, 9 * kMiB}}});
    w.merged(wide, now - 3 * kDay - 5 * kHour, 9000, 3 * kDay + 7 * kHour, 12, 4, {{v6, {512 * kTiB, 3 * kTiB}}});
    w.merged(wide, now - kDay, 77, 11 * kDay, 0, 2, {{"203.0.113.7", {1023 * kMiB, 4 * kMiB}}});
    w.merged(wide, now - 2 * kHour, 5, 5 * kMinute, 1, 0, {{v6, {10 * kMiB, 30 * kMiB}}});
    std::vector<uint16_t> tenPorts;
    for (uint16_t p = 50001; p <= 50010; ++p) tenPorts.push_back(p);
    w.ports(wide, v6, now - 6 * kDay, tenPorts);
    w.zones(wide, v6, now - 6 * kDay, {"美国", "日本"});
    w.zones(wide, "198.51.100.20", now - 6 * kDay, {"美国"});
    w.zones(wide, "203.0.113.7", now - kDay, {"广东"});
    w.ports(wide, "198.51.100.20", now - 6 * kDay, {443, 80});
    w.ports(wide, "203.0.113.7", now - kDay, {8443});
    // Not merged yet: newer than the last merge.
    w.detail(wide, v6, now - 30 * kMinute, 3 * kMiB, 70 * kMiB, 50001, 20 * kMinute, "美国");
    w.detail(wide, "203.0.113.7", now - 10 * kMinute, 4096, 8192, 8443, 90000, "广东");
    // Sizes: measured before the range, and again in it.
    w.db.insertAppFileRecord(AppFileRow().app(wide.id).at(now - 10 * kDay).fileCount(10).sizes(100 * kMiB, 10 * kMiB));
    w.db.insertAppFileRecord(AppFileRow().app(wide.id).at(now - kDay).fileCount(12).sizes(100 * kMiB + 4300000, 3 * kMiB));
    wide.appInc = 4300000;
    wide.dataInc = static_cast<int64_t>(3 * kMiB) - static_cast<int64_t>(10 * kMiB);
    wide.files = 12;

    Expected& small = w.app("app.small", "Small");
    w.merged(small, now - 3 * kDay - 5 * kHour, 3, 40000, 0, 0, {{"192.0.2.44", {16 * 1024, 200 * 1024}}});
    w.zones(small, "192.0.2.44", now - 4 * kDay, {"局域网络"});
    w.ports(small, "192.0.2.44", now - 4 * kDay, {53});
    w.db.insertAppFileRecord(AppFileRow().app(small.id).at(now - 2 * kDay).fileCount(7).sizes(4300000, 2048));
    small.appInc = 4300000;
    small.dataInc = 2048;
    small.files = 7;
    small.fromZero = true;

    Expected& formula = w.app("-2+3", "=HYPERLINK(\"http://198.51.100.9\",\"open\")");
    w.merged(formula, now - 2 * kDay, 2, 1500, 0, 0, {{"@SUM(A1:A9)", {1000, 2000}}});
    w.zones(formula, "@SUM(A1:A9)", now - 2 * kDay, {"+cmd|' /C calc'!A0"});
    formula.fromZero = true;

    Expected& ringing = w.app("app.ring", "a\x1b[31mRED\x1b[0m\a");
    w.detail(ringing, "ring\x1b]0;t\a.example", now - 20 * kMinute, 100, 200, 7000, 1000, "日本");
    ringing.fromZero = true;

    json apps = json::object();
    for (const Expected& a : w.apps) apps[a.id] = {{"id", a.id}, {"name", a.name}};
    std::ofstream(home / "netflow-host" / "apps.json", std::ios::binary | std::ios::trunc) << apps.dump() << "\n";

    out = {{"user", kUser}, {"seed", kSeed}, {"start", w.start}, {"end", w.end}, {"apps", json::array()}};
    for (const Expected& a : w.apps) out["apps"].push_back(toJson(a));
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
