// The monitor's exports against real peers, with real traffic between the
// test's own namespaces: Debian's Prometheus scraping /metrics, nfcapd
// collecting the IPFIX records (read back with nfdump), and a collector
// that is down. Every figure is checked against the bytes the test's
// programs moved.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../export/peer_process.h"
#include "capture_lab.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// As in capture_e2e_test.cpp: TCP payload over a quiet veth, up to 0.1 %
// more for a retransmission.
constexpr double kTcpTolerance = 0.001;
constexpr uint64_t kTcpBytes = 1'000'003;

class MonitorExports : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string whyNot = lab.build();
    if (!whyNot.empty()) GTEST_SKIP() << "live capture lab unavailable: " << whyNot;
    folder = lab.home().parent_path() / ("exports-" + lab.suffix());
    fs::create_directories(folder);
    token = folder / "token";
    std::ofstream(token) << "t0k3n-" << lab.suffix() << "-abcdefghijklmnop\n";
    fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }

  // One TCP transfer of kTcpBytes from the client to the server.
  void transfer(const std::string& port) {
    Program server = lab.start("server", {"tcp-serve", kServerV4, port});
    Program client = lab.start("client", {"tcp-send", kServerV4, port, std::to_string(kTcpBytes), "4", "300"});
    EXPECT_EQ(lab.finish(client), 0);
    EXPECT_EQ(lab.finish(server), 0);
    EXPECT_EQ(server.output, "received " + std::to_string(kTcpBytes) + "\n");
  }

  std::string tokenText() const {
    std::ifstream in(token);
    std::string line;
    std::getline(in, line);
    return line;
  }

  CaptureLab lab;
  fs::path folder;
  fs::path token;
};

void expectTcpBytes(uint64_t bytes, const std::string& what) {
  EXPECT_GE(bytes, kTcpBytes) << what;
  EXPECT_LE(bytes, kTcpBytes + static_cast<uint64_t>(kTcpBytes * kTcpTolerance)) << what;
}

// The value of an instant query's single answer, or -1.
double queryValue(httplib::Client& prometheus, const std::string& query) {
  const auto answer = prometheus.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
  if (!answer || answer->status != 200) return -1;
  const json body = json::parse(answer->body, nullptr, false);
  if (!body.is_object() || body.value("status", "") != "success") return -1;
  const json& result = body["data"]["result"];
  if (!result.is_array() || result.size() != 1) return -1;
  return std::stod(result[0]["value"][1].get<std::string>());
}

TEST_F(MonitorExports, PrometheusScrapesTheApplicationsBytesAndAScrapeWithoutTheTokenGetsNothing) {
  if (!programAvailable("prometheus")) GTEST_SKIP() << "no prometheus";
  const uint16_t metricsPort = freeLoopbackPort(true);
  const uint16_t prometheusPort = freeLoopbackPort(true);
  const fs::path config = folder / "prometheus.yml";
  std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                        << "scrape_configs:\n  - job_name: netflow\n    authorization:\n      credentials_file: "
                        << token.string() << "\n    static_configs:\n      - targets: ['127.0.0.1:" << metricsPort
                        << "']\n";
  lab.startMonitor({"--metrics", "127.0.0.1:" + std::to_string(metricsPort), "--token-file", token.string()});
  PeerProcess prometheus({"prometheus", "--config.file=" + config.string(), "--storage.tsdb.path=" +
                          (folder / "tsdb").string(), "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                         folder / "prometheus.log");
  httplib::Client api("127.0.0.1", prometheusPort);
  api.set_connection_timeout(2);
  ASSERT_TRUE(waitFor([&] {
    const auto ready = api.Get("/-/ready");
    return ready && ready->status == 200;
  }, 30s)) << prometheus.log();

  transfer("5101");
  const std::string app = trafficProgram();
  const std::string sent = "netflow_application_sent_bytes_total{application=\"" + app + "\"}";
  const std::string received = "netflow_application_received_bytes_total{application=\"" + app + "\"}";
  // The counters reach Prometheus within a few scrapes of the last bytes.
  ASSERT_TRUE(waitFor([&] { return queryValue(api, sent) >= static_cast<double>(kTcpBytes); }, 20s))
      << queryValue(api, sent) << "\n" << lab.monitorNotes() << prometheus.log();
  expectTcpBytes(static_cast<uint64_t>(queryValue(api, sent)), "sent, through Prometheus");
  // The server's side is the same program: the accepted socket received them.
  ASSERT_TRUE(waitFor([&] { return queryValue(api, received) >= static_cast<double>(kTcpBytes); }, 10s));
  expectTcpBytes(static_cast<uint64_t>(queryValue(api, received)), "received, through Prometheus");
  // The lab's peers lie in a documentation range the geo database has no
  // country for: their zone is the local network's or unknown, the same
  // bytes either way.
  const double zoneSent = queryValue(api, "sum(netflow_application_zone_sent_bytes_total{application=\"" + app + "\"})");
  expectTcpBytes(static_cast<uint64_t>(zoneSent), "sent, summed over zones");
  EXPECT_GE(queryValue(api, "netflow_application_connections_total{application=\"" + app + "\"}"), 2);
  EXPECT_EQ(queryValue(api, "up{job=\"netflow\"}"), 1);
  EXPECT_EQ(queryValue(api, "netflow_capture_source_info{source=\"ebpf\"}"), 1);

  // Without the token, or with a wrong one: 401 and none of the data.
  httplib::Client direct("127.0.0.1", metricsPort);
  const auto bare = direct.Get("/metrics");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  EXPECT_EQ(bare->body.find("netflow_"), std::string::npos);
  const auto wrong = direct.Get("/metrics", {{"Authorization", "Bearer " + tokenText() + "x"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->body.find("netflow_"), std::string::npos);
  const auto right = direct.Get("/metrics", {{"Authorization", "Bearer " + tokenText()}});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  EXPECT_NE(right->body.find("# TYPE netflow_application_sent_bytes_total counter"), std::string::npos);
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
}

TEST_F(MonitorExports, NfdumpReadsBackTheTransfersFlowsWithTheirAddressesPortsAndOctets) {
  if (!programAvailable("nfcapd") || !programAvailable("nfdump")) GTEST_SKIP() << "no nfdump";
  const uint16_t port = freeLoopbackPort(false);
  const fs::path flows = folder / "flows";
  fs::create_directories(flows);
  PeerProcess nfcapd({"nfcapd", "-b", "127.0.0.1", "-p", std::to_string(port), "-w", flows.string(), "-t", "3600"},
                     folder / "nfcapd.log");
  ASSERT_TRUE(waitFor([&] { return nfcapd.log().find("Startup") != std::string::npos; }, 10s)) << nfcapd.log();
  lab.startMonitor({"--ipfix", "127.0.0.1:" + std::to_string(port)});
  transfer("5102");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  ASSERT_EQ(nfcapd.stop(), 0) << nfcapd.log();
  int code = 0;
  std::string errors;
  const std::string text = outputOf({"nfdump", "-R", flows.string(), "-o", "json"}, code, errors);
  ASSERT_EQ(code, 0) << errors;
  const json records = json::parse(text, nullptr, false);
  ASSERT_TRUE(records.is_array()) << text;
  // Each record is one interval of one connection, seen from its socket:
  // the client's (to port 5102) and the accepted one (from port 5102).
  uint64_t clientSent = 0, clientReceived = 0, serverReceived = 0, packets = 0;
  size_t clientRecords = 0;
  for (const json& r : records) {
    if (r.value("proto", 0) != 6) continue;
    if (r.value("src4_addr", "") == kClientV4 && r.value("dst4_addr", "") == kServerV4 && r.value("dst_port", 0) == 5102) {
      clientSent += r.value("in_bytes", uint64_t{0});
      clientReceived += r.value("out_bytes", uint64_t{0});
      packets += r.value("in_packets", uint64_t{0});
      ++clientRecords;
    }
    if (r.value("src4_addr", "") == kServerV4 && r.value("src_port", 0) == 5102 && r.value("dst4_addr", "") == kClientV4) {
      serverReceived += r.value("out_bytes", uint64_t{0});
    }
  }
  expectTcpBytes(clientSent, "the client's octets");
  EXPECT_EQ(clientReceived, 0u);
  expectTcpBytes(serverReceived, "the accepted socket's reverse octets");
  EXPECT_GE(clientRecords, 2u) << "the transfer spanned several intervals";
  // At most one full segment of 64 KiB each, at least one per 1,500 bytes
  // of an MTU-sized path.
  EXPECT_GE(packets, kTcpBytes / 65536);
  EXPECT_LE(packets, kTcpBytes / 100);
}

TEST_F(MonitorExports, ACollectorThatIsDownCostsTheCaptureNothing) {
  // Nobody listens on the TCP port: the export connects again and again
  // while the history gets every byte as without it.
  const uint16_t port = freeLoopbackPort(true);
  lab.startMonitor({"--ipfix", "127.0.0.1:" + std::to_string(port), "--ipfix-protocol", "tcp"});
  transfer("5103");
  std::this_thread::sleep_for(800ms);
  const json rows = lab.rows("netflow_action_note");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s) << "the export does not hold up the stop";
  uint64_t sent = 0;
  for (const json& row : rows) {
    if (row["remote_ip"] == kServerV4 && row["remote_port"] == 5103) sent += row["send_flow"].get<uint64_t>();
  }
  expectTcpBytes(sent, "stored while the collector was down");
}

}  // namespace
}  // namespace ymtest
