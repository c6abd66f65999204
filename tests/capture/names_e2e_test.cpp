// Names for addresses from the watched programs' own traffic, end to end:
// Debian's dnsmasq answers names with documentation addresses inside the
// lab's namespaces; programs in the watched cgroup resolve through it (over
// UDP, over TCP, through a stub resolver on loopback) and move known bytes
// to the answer; openssl's client sends a server name, curl a Host header,
// neither asking DNS. `monitor` records; `report` must show each name
// beside its address with the bytes the programs moved.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "capture_lab.h"

namespace ymtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kDnsServer[] = "198.51.100.2";  // the server side's veth address
constexpr char kStub[] = "127.0.0.53";         // the client side's own resolver
constexpr double kTcpTolerance = 0.001;        // a segment sent twice would count again

std::string programPath(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

struct Output {
  int code = -1;
  std::string out;
};

Output host(const std::vector<std::string>& words) {
  std::string command = NETFLOW_HOST_PROGRAM;
  for (const std::string& w : words) command += " '" + w + "'";
  command += " 2>&1";
  Output result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The peer `address` of whichever application has it, with that
// application's id in `app`.
const json* peerOf(const json& report, const std::string& address, std::string* app = nullptr) {
  for (const json& a : report["apps"]) {
    for (const json& d : a["domains"]) {
      if (d["domain"] == address) {
        if (app) *app = a["id"].get<std::string>();
        return &d;
      }
    }
  }
  return nullptr;
}

class NamesCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string whyNot = lab.build();
    if (!whyNot.empty()) GTEST_SKIP() << "live capture lab unavailable: " << whyNot;
    dnsmasq = programPath({"/usr/sbin/dnsmasq", "/sbin/dnsmasq"});
    ASSERT_FALSE(dnsmasq.empty()) << "dnsmasq is missing: run scripts/setup.sh --tests";
    own = lab.home().parent_path() / ("netflow-names-" + lab.suffix());
    fs::create_directories(own);
    // The answers' addresses live on the server side; the client reaches
    // them over the veth. Inside the lab's namespaces only.
    const std::string server = lab.namespaceOf("server"), client = lab.namespaceOf("client");
    for (const char* address : {"203.0.113.10", "203.0.113.11", "203.0.113.12", "203.0.113.20", "203.0.113.21", "203.0.113.30",
                                "203.0.113.40"}) {
      ASSERT_TRUE(quiet("ip -n " + server + " addr add " + address + "/32 dev vb" + lab.suffix()));
    }
    ASSERT_TRUE(quiet("ip -n " + client + " route add 203.0.113.0/24 dev va" + lab.suffix()));
    ASSERT_TRUE(quiet("ip -n " + client + " link set lo up"));
  }

  void TearDown() override {
    for (Program& p : helpers) {
      kill(p.pid, SIGTERM);
      lab.finish(p, 3000);
    }
    std::error_code error;
    if (!own.empty()) fs::remove_all(own, error);
  }

  // dnsmasq on the server side, answering the names of the tests (with a
  // CNAME in front of one of them); not watched.
  void startDnsServer() {
    const std::string pidFile = (own / "dns.pid").string();
    helpers.push_back(lab.launch("server",
                                 {dnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                  "--user=root", "--bind-interfaces", std::string("--listen-address=") + kDnsServer,
                                  "--pid-file=" + pidFile, "--host-record=api.example.com,203.0.113.10",
                                  "--cname=www.example.com,api.example.com", "--address=/tcp.example.net/203.0.113.11",
                                  "--address=/stub.example.org/203.0.113.12", "--address=/shared.test/203.0.113.40"},
                                 false));
    waitFor(pidFile);
  }

  // A second dnsmasq, on the client side's loopback, forwarding to the
  // first: the stub resolver a desktop has.
  void startStubResolver() {
    const std::string pidFile = (own / "stub.pid").string();
    helpers.push_back(lab.launch("client",
                                 {dnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                  "--user=root", "--bind-interfaces", std::string("--listen-address=") + kStub,
                                  "--pid-file=" + pidFile, std::string("--server=") + kDnsServer},
                                 false));
    waitFor(pidFile);
  }

  static void waitFor(const std::string& file) {
    for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The file is written once the sockets are bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  json report(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> words{"report", "--home", lab.home().string(), "--user", "u1", "--from", "-1h", "--json"};
    words.insert(words.end(), extra.begin(), extra.end());
    const Output run = host(words);
    EXPECT_EQ(run.code, 0) << run.out;
    return json::parse(run.out, nullptr, false);
  }

  void expectBytes(uint64_t shown, uint64_t moved, const std::string& what) {
    EXPECT_GE(shown, moved) << what;
    EXPECT_LE(shown, moved + static_cast<uint64_t>(std::ceil(moved * kTcpTolerance))) << what;
  }

  CaptureLab lab;
  std::string dnsmasq;
  fs::path own;
  std::vector<Program> helpers;
};

TEST_F(NamesCapture, ANameResolvedThroughDnsStandsBesideItsAddressWithTheBytesMoved) {
  startDnsServer();
  startStubResolver();
  lab.startMonitor();
  ASSERT_NE(lab.monitorNotes().find("with eBPF"), std::string::npos) << lab.monitorNotes();
  struct Case {
    const char* dns;
    const char* name;
    const char* transport;
    const char* address;
    const char* port;
    uint64_t bytes;
  } cases[] = {
      {kDnsServer, "www.example.com", "udp", "203.0.113.10", "5101", 300'007},
      {kDnsServer, "tcp.example.net", "tcp", "203.0.113.11", "5102", 200'003},
      {kStub, "stub.example.org", "udp", "203.0.113.12", "5103", 100'001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program server = lab.start("server", {"tcp-serve", c.address, c.port});
    Program client = lab.start("client", {"resolve-send", c.dns, "53", c.name, c.transport, c.port,
                                          std::to_string(c.bytes)});
    EXPECT_EQ(lab.finish(client), 0);
    EXPECT_EQ(lab.finish(server), 0);
    EXPECT_EQ(client.output, "sent " + std::to_string(c.bytes) + " to " + c.address + "\n");
    EXPECT_EQ(server.output, "received " + std::to_string(c.bytes) + "\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  EXPECT_NE(lab.monitorNotes().find("names of peers learnt"), std::string::npos) << lab.monitorNotes();

  const json shown = report();
  ASSERT_TRUE(shown.is_object());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string app;
    const json* peer = peerOf(shown, c.address, &app);
    ASSERT_NE(peer, nullptr) << shown.dump(1);
    EXPECT_EQ(app, trafficProgram());
    // The question's name, also where a CNAME led to the address.
    EXPECT_EQ((*peer)["names"], json::array({c.name}));
    expectBytes((*peer)["summary"]["send_flow"].get<uint64_t>(), c.bytes, c.address);
  }
  // The text shows each name beside its address; --host keeps one by name.
  const Output text = host({"report", "--home", lab.home().string(), "--user", "u1", "--from", "-1h"});
  EXPECT_NE(text.out.find("203.0.113.10 (www.example.com)"), std::string::npos) << text.out;
  const json one = report({"--host", "*.EXAMPLE.net"});
  ASSERT_EQ(one["apps"].size(), 1u) << one.dump(1);
  ASSERT_EQ(one["apps"][0]["domains"].size(), 1u) << one.dump(1);
  EXPECT_EQ(one["apps"][0]["domains"][0]["domain"], "203.0.113.11");
  const json byAddress = report({"--host", "203.0.113.1?"});
  EXPECT_EQ(byAddress["apps"][0]["domains"].size(), 3u) << byAddress.dump(1);
  const Output csv = host({"report", "--home", lab.home().string(), "--user", "u1", "--from", "-1h", "--csv"});
  EXPECT_NE(csv.out.find("203.0.113.12,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",stub.example.org\r\n"), std::string::npos) << csv.out;
}

TEST_F(NamesCapture, AServerNameAloneAndAHostHeaderAloneNameTheirConnections) {
  const std::string openssl = programPath({"/usr/bin/openssl"}), curl = programPath({"/usr/bin/curl"});
  const std::string python = programPath({"/usr/bin/python3"});
  ASSERT_FALSE(openssl.empty() || curl.empty() || python.empty()) << "run scripts/setup.sh --tests";
  const fs::path key = own / "key.pem", cert = own / "cert.pem";
  ASSERT_TRUE(quiet(openssl + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
                              "/CN=secure.example.org -keyout " + key.string() + " -out " + cert.string()));
  const fs::path site = own / "site";
  fs::create_directories(site);
  constexpr size_t kFileBytes = 150'011;
  std::ofstream(site / "file.bin") << std::string(kFileBytes, 'h');
  helpers.push_back(lab.launch("server", {openssl, "s_server", "-accept", "203.0.113.20:4433", "-cert", cert.string(),
                                          "-key", key.string(), "-naccept", "1", "-quiet"},
                               false));
  helpers.push_back(lab.launch("server", {python, "-m", "http.server", "8080", "--bind", "203.0.113.30",
                                          "--directory", site.string()},
                               false));
  lab.startMonitor();
  // A ClientHello of our own in segments of 300 bytes, its name in the last of them.
  Program splitServer = lab.start("server", {"tcp-serve", "203.0.113.21", "4434"});
  Program split = lab.start("client", {"hello-send", "203.0.113.21", "4434", "split.example.com", "300"});
  // Neither asks DNS: the name travels only in the ClientHello, the Host only in the request.
  Program tls = lab.launch("client", {openssl, "s_client", "-connect", "203.0.113.20:4433", "-servername",
                                      "secure.example.org", "-brief"},
                           true);
  Program http = lab.launch("client", {curl, "-s", "-o", "/dev/null", "-w", "%{size_download}", "--retry", "10",
                                       "--retry-connrefused", "--retry-delay", "1", "--resolve",
                                       "plain.example.net:8080:203.0.113.30", "http://plain.example.net:8080/file.bin"},
                            true);
  EXPECT_EQ(lab.finish(tls), 0);
  EXPECT_EQ(lab.finish(http), 0);
  EXPECT_EQ(http.output, std::to_string(kFileBytes));
  EXPECT_EQ(lab.finish(split), 0);
  EXPECT_EQ(lab.finish(splitServer), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();

  const json shown = report();
  std::string app;
  const json* secure = peerOf(shown, "203.0.113.20", &app);
  ASSERT_NE(secure, nullptr) << shown.dump(1);
  EXPECT_EQ(app, fs::canonical(openssl).string());
  EXPECT_EQ((*secure)["names"], json::array({"secure.example.org"}));
  const json* plain = peerOf(shown, "203.0.113.30", &app);
  ASSERT_NE(plain, nullptr) << shown.dump(1);
  EXPECT_EQ(app, fs::canonical(curl).string());
  EXPECT_EQ((*plain)["names"], json::array({"plain.example.net"}));
  const json* pieces = peerOf(shown, "203.0.113.21");
  ASSERT_NE(pieces, nullptr) << shown.dump(1);
  EXPECT_EQ((*pieces)["names"], json::array({"split.example.com"}));
  // The file and the response's head came back on that connection.
  EXPECT_GT((*plain)["summary"]["recv_flow"].get<uint64_t>(), kFileBytes);
  EXPECT_LT((*plain)["summary"]["recv_flow"].get<uint64_t>(), kFileBytes + 1000);
}

TEST_F(NamesCapture, TwoApplicationsThatContactedOneHostAppearTogetherUnderItByHost) {
  startDnsServer();
  // A second program: a copy of the traffic program is another application.
  const fs::path copy = own / "bin" / ("netflow-names-" + lab.suffix());
  fs::create_directories(copy.parent_path());
  fs::copy_file(trafficProgram(), copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  lab.startMonitor();
  constexpr uint64_t kFirst = 120'017, kSecond = 80'021;
  Program s1 = lab.start("server", {"tcp-serve", "203.0.113.40", "5104"});
  Program c1 = lab.start("client", {"resolve-send", kDnsServer, "53", "shared.test", "udp", "5104",
                                    std::to_string(kFirst)});
  EXPECT_EQ(lab.finish(c1), 0);
  EXPECT_EQ(lab.finish(s1), 0);
  Program s2 = lab.start("server", {"tcp-serve", "203.0.113.40", "5105"});
  Program c2 = lab.start("client", {"resolve-send", kDnsServer, "53", "shared.test", "tcp", "5105",
                                    std::to_string(kSecond)},
                         copy.string());
  EXPECT_EQ(lab.finish(c2), 0);
  EXPECT_EQ(lab.finish(s2), 0);
  EXPECT_EQ(c2.output, "sent " + std::to_string(kSecond) + " to 203.0.113.40\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();

  const json hosts = report({"--by-host"});
  const json* shared = nullptr;
  for (const json& h : hosts["hosts"]) {
    if (h["host"] == "shared.test") shared = &h;
  }
  ASSERT_NE(shared, nullptr) << hosts.dump(1);
  EXPECT_EQ((*shared)["named"], true);
  EXPECT_EQ((*shared)["addresses"], json::array({"203.0.113.40"}));
  std::map<std::string, uint64_t> sentBy;
  for (const json& a : (*shared)["apps"]) sentBy[a["id"].get<std::string>()] = a["summary"]["send_flow"].get<uint64_t>();
  ASSERT_EQ(sentBy.size(), 2u) << shared->dump(1);
  expectBytes(sentBy[trafficProgram()], kFirst, "the traffic program");
  expectBytes(sentBy[copy.string()], kSecond, "its copy");
  expectBytes((*shared)["summary"]["send_flow"].get<uint64_t>(), kFirst + kSecond, "the host");
  // The DNS server's address is a host of its own, by address.
  bool dnsByAddress = false;
  for (const json& h : hosts["hosts"]) dnsByAddress = dnsByAddress || (h["host"] == kDnsServer && h["named"] == false);
  EXPECT_TRUE(dnsByAddress) << hosts.dump(1);
  const Output text = host({"report", "--home", lab.home().string(), "--user", "u1", "--from", "-1h", "--by-host"});
  EXPECT_NE(text.out.find("shared.test"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace ymtest
