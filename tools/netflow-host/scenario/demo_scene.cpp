/*
 * Supplies a made-up session of five applications: their files on disk, their descriptions, pass
 * and block events, zones for address prefixes, and network traffic. One table of applications
 * feeds both the descriptions and the file writers, while events and connections refer to it by
 * id, so an id changed in one place must change in the others. writeDemoFiles has to run before
 * growDemoData, which appends to files the first one made. demoConnections gives the fixed peers,
 * and demoIncrements turns them into one round of traffic with varying sizes.
 */
#include "scenario/demo_scene.h"

#include <fstream>
#include <tuple>

#include "process/product_home.h"
#include "scenario/json_fields.h"
#include "scenario/time_values.h"

namespace netflowhost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// File names are relative to the application's folder and may contain subfolders, as in
// "locales/en.pak".
struct DemoApp {
  const char* id;
  const char* name;
  const char* folder;
  std::vector<std::pair<const char*, uint64_t>> installFiles;  // name, size
  std::vector<std::pair<const char*, uint64_t>> dataFiles;     // under the roaming folder
};

// The order matters: growDemoData takes entries 0, 1 and 2 as browser, mail and chat. Sizes are
// written as shifts, << 20 for MiB and << 10 for KiB, so 1536 << 10 is 1.5 MiB.
const std::vector<DemoApp>& apps() {
  static const std::vector<DemoApp> list{
      {"app.browser", "Browser", "Browser",
       {{"browser.bin", 3 << 20}, {"resources.pak", 1 << 20}, {"locales/en.pak", 96 << 10}},
       {{"Cache/index", 256 << 10}, {"History", 64 << 10}}},
      {"app.mail", "Mail", "Mail", {{"mail.bin", 2 << 20}, {"filters.dat", 24 << 10}}, {{"Inbox.mbox", 512 << 10}}},
      {"app.chat", "Chat", "Chat", {{"chat.bin", 1536 << 10}, {"emoji.pak", 384 << 10}}, {{"messages.db", 128 << 10}}},
      {"app.music", "Music", "Music", {{"music.bin", 1 << 20}}, {{"library.db", 48 << 10}, {"cover-cache", 200 << 10}}},
      {"app.drive", "Cloud Drive", "CloudDrive",
       {{"drive.bin", 2560 << 10}, {"sync-engine.bin", 640 << 10}},
       {{"journal.db", 32 << 10}, {"Synced/report.pdf", 768 << 10}}},
  };
  return list;
}

// Replaces any earlier content, so a repeated call leaves the file at `size` bytes rather than
// growing it. A size of 0 gives an empty file.
void writeFile(const fs::path& path, uint64_t size, char fill) {
  createOwnFolders(path.parent_path());
  prepareOwnFile(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block(64 << 10, fill);
  // Writes in blocks of 64 KiB with the last one cut to fit: 96 KiB goes out as 64 and then 32.
  for (uint64_t written = 0; written < size;) {
    const uint64_t part = std::min<uint64_t>(block.size(), size - written);
    out.write(block.data(), static_cast<std::streamsize>(part));
    written += part;
  }
}

// Unlike writeFile, this makes no folders, so the parent must exist already. Each call adds `size`
// bytes again, and the whole addition is held in memory.
void appendFile(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  const std::string block(static_cast<size_t>(size), 'g');
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// These two must lead to the same places as the "install" and "data" texts in demoApps, or the
// described folders would not be those that get the files.
fs::path installFolder(const fs::path& home, const DemoApp& app) { return home / "apps" / app.folder; }
fs::path dataFolder(const fs::path& home, const DemoApp& app) { return roamingFolder(home) / app.folder; }

}  // namespace

json demoApps() {
  json list = json::array();
  for (const DemoApp& app : apps()) {
    list.push_back({{"id", app.id},
                    {"name", app.name},
                    {"install", std::string("apps/") + app.folder},
                    {"data", {std::string("%appdata%/") + app.folder}}});
  }
  return list;
}

json demoEvents() {
  // Passed, then blocked, for each application: 12 passed and 4 blocked make 16 events.
  const std::vector<std::tuple<const char*, int, int>> counts{
      {"app.browser", 3, 1}, {"app.mail", 2, 0}, {"app.chat", 4, 2}, {"app.music", 1, 0}, {"app.drive", 2, 1}};
  json events = json::array();
  for (const auto& [app, passed, blocked] : counts) {
    // The detail is JSON carried as text inside the event, not a nested object, hence the separate
    // dump.
    const std::string detail = dumpJson(json{{"srcAppId", app}});
    // Status 3 marks a passed event and status 4 a blocked one; nothing else differs between the
    // two loops.
    for (int i = 0; i < passed; ++i) events.push_back({{"source", 4}, {"status", 3}, {"time", "@now"}, {"detail", detail}});
    for (int i = 0; i < blocked; ++i) events.push_back({{"source", 4}, {"status", 4}, {"time", "@now"}, {"detail", detail}});
  }
  return events;
}

json demoGeo() {
  // Each prefix ends in a dot so that "10." can't also match an address such as 100.1.2.3. Every
  // remote address in demoConnections begins with one of these prefixes; a new peer elsewhere
  // needs an entry here too.
  return json::array({
      {{"prefix", "203.0.113."}, {"public", true}, {"country", "中国"}, {"region", "广东"}},
      {{"prefix", "114.114."}, {"public", true}, {"country", "中国"}, {"region", "江苏"}},
      {{"prefix", "198.51.100."}, {"public", true}, {"country", "United States"}, {"region", "California"}},
      {{"prefix", "93.184."}, {"public", true}, {"country", "Deutschland"}, {"region", "Hessen"}},
      {{"prefix", "192.168."}, {"public", false}, {"country", ""}, {"region", ""}},
      {{"prefix", "10."}, {"public", false}, {"country", ""}, {"region", ""}},
  });
}

void writeDemoFiles(const fs::path& home) {
  // The fill letter moves on with each application, from 'a' for the browser to 'e' for the drive,
  // so their files differ in content.
  char fill = 'a';
  for (const DemoApp& app : apps()) {
    for (const auto& [name, size] : app.installFiles) writeFile(installFolder(home, app) / name, size, fill);
    for (const auto& [name, size] : app.dataFiles) writeFile(dataFolder(home, app) / name, size, fill);
    ++fill;
  }
}

// Adds 534 KiB to the browser's data (384 appended, 150 in a new file), 96 KiB to the mail's data
// and 256 KiB to the chat's install folder. A second call would grow the two appended files again
// but merely rewrite the two new ones.
void growDemoData(const fs::path& home) {
  const DemoApp& browser = apps()[0];
  const DemoApp& mail = apps()[1];
  appendFile(dataFolder(home, browser) / "Cache/index", 384 << 10);
  writeFile(dataFolder(home, browser) / "Cache/f_000001", 150 << 10, 'c');
  appendFile(dataFolder(home, mail) / "Inbox.mbox", 96 << 10);
  // Chat installs a plug-in while the session runs.
  writeFile(installFolder(home, apps()[2]) / "plugins/voice.bin", 256 << 10, 'p');
}

std::vector<DemoConnection> demoConnections(int64_t nowMs) {
  //                appId          pid   remote           port  local  prot  send     recv
  std::vector<DemoConnection> list{
      {"app.browser", 4120, "203.0.113.7", 443, 51001, 6, 18000, 240000, 0},
      {"app.browser", 4120, "93.184.216.34", 443, 51002, 6, 6000, 90000, 0},
      {"app.browser", 4120, "198.51.100.20", 80, 51003, 6, 2500, 30000, 0},
      {"app.mail", 3300, "198.51.100.25", 993, 52010, 6, 1200, 16000, 0},
      {"app.mail", 3300, "198.51.100.25", 587, 52011, 6, 9000, 800, 0},
      {"app.chat", 5012, "114.114.114.114", 5222, 53020, 6, 3000, 4500, 0},
      {"app.chat", 5012, "203.0.113.50", 3478, 53021, 17, 42000, 40000, 0},
      {"app.music", 6200, "93.184.220.5", 443, 54030, 6, 900, 160000, 0},
      {"app.drive", 7010, "203.0.113.80", 443, 55040, 6, 120000, 6000, 0},
      {"app.drive", 7010, "192.168.1.10", 445, 55041, 6, 30000, 2000, 0},
  };
  // Replaces the 0 that ends each row above. The first connection opened 7000 ms before `nowMs`,
  // the second 7350 and the tenth 10150, so all lie in the past and no two share an opening time.
  int64_t age = 7000;
  for (DemoConnection& c : list) {
    c.openedUtcMs = nowMs - age;
    age += 350;
  }
  return list;
}

// Scales each connection's usual amounts by two separate draws from 40 to 160 percent: 18000 bytes
// at a draw of 50 become 9000, with a rate of 18000. The generator is the caller's and moves on
// with each draw, so successive rounds differ. `connections` must not be empty, because the local
// entry at the end borrows the first one's opening time.
json demoIncrements(const std::vector<DemoConnection>& connections, std::mt19937& random, int32_t biasMinutes) {
  std::uniform_int_distribution<int> percent(40, 160);
  json list = json::array();
  for (const DemoConnection& c : connections) {
    const uint64_t sent = c.sendPerRound * static_cast<uint64_t>(percent(random)) / 100;
    const uint64_t received = c.recvPerRound * static_cast<uint64_t>(percent(random)) / 100;
    // The timestamp is when the connection opened, not when this round happened, so it stays the
    // same for a connection from round to round.
    list.push_back({{"softwareID", c.appId},
                    {"ulSendedSize", sent},
                    {"ulRecvedSize", received},
                    {"ulSendRate", sent * 2},
                    {"ulRecvRate", received * 2},
                    {"pid", c.pid},
                    {"timestamp", localFileTime(c.openedUtcMs, biasMinutes)},
                    {"ipFamily", 2},
                    {"protocol", c.protocol},
                    {"localIP", "192.168.1.20"},
                    {"localPort", c.localPort},
                    {"remoteIP", c.remoteIp},
                    {"remotePort", c.remotePort}});
  }
  // The producer also sees local service traffic; the add-in drops it.
  list.push_back({{"softwareID", "app.browser"}, {"ulSendedSize", 512}, {"ulRecvedSize", 512}, {"pid", 4120},
                  {"timestamp", localFileTime(connections.front().openedUtcMs, biasMinutes)}, {"ipFamily", 2},
                  {"protocol", 6}, {"localIP", "127.0.0.1"}, {"localPort", 51999}, {"remoteIP", "127.0.0.1"},
                  {"remotePort", 9222}});
  return list;
}

}  // namespace netflowhost
