// The IPFIX sender against real collectors on loopback: Debian's nfcapd
// (read back with nfdump) and pmacct's nfacctd (with a primitives file for
// the application's name), and a TCP collector of the test's own that
// closes its connection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../support/fresh_folder.h"
#include "export/ipfix_exporter.h"
#include "peer_process.h"

namespace netflowhost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

FlowRecord record(uint8_t lastByte, uint16_t localPort, uint64_t sent, uint64_t received, bool v6 = false) {
  FlowRecord r;
  r.v6 = v6;
  if (v6) {
    r.local = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    r.remote = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, lastByte};
  } else {
    r.local = {198, 51, 100, 1};
    r.remote = {203, 0, 113, lastByte};
  }
  r.localPort = localPort;
  r.remotePort = 443;
  r.protocol = v6 ? 17 : 6;
  r.sentBytes = sent;
  r.sentPackets = sent / 1000 + 1;
  r.receivedBytes = received;
  r.receivedPackets = received / 1000 + 1;
  const uint64_t now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  r.startMs = now - 3000;
  r.endMs = now;
  r.pid = 4242;
  r.application = "firefox-esr.desktop";
  r.executable = "/usr/lib/firefox-esr/firefox-esr";
  return r;
}

bool exportedAll(const IpfixExporter& exporter, uint64_t records) {
  return ymtest::waitFor([&] { return exporter.counts().exported >= records; }, 10s);
}

TEST(IpfixCollectors, NfdumpReadsBackAddressesPortsAndOctetsEachWay) {
  if (!ymtest::programAvailable("nfcapd") || !ymtest::programAvailable("nfdump")) GTEST_SKIP() << "no nfdump";
  ymtest::TemporaryFolder folder("ipfix-nfcapd");
  const fs::path flows = folder.path() / "flows";
  fs::create_directories(flows);
  const uint16_t port = ymtest::freeLoopbackPort(false);
  ymtest::PeerProcess nfcapd({"nfcapd", "-b", "127.0.0.1", "-p", std::to_string(port), "-w", flows.string(), "-t",
                              "3600"},
                             folder.path() / "nfcapd.log");
  ASSERT_TRUE(ymtest::waitFor([&] { return nfcapd.log().find("Startup") != std::string::npos; }, 10s))
      << nfcapd.log();
  {
    IpfixSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    IpfixExporter exporter(settings);
    exporter.offer({record(7, 40001, 123456, 7890123), record(8, 40002, 1, 0), record(9, 40003, 5000, 6000, true)});
    ASSERT_TRUE(exportedAll(exporter, 3));
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(nfcapd.stop(), 0) << nfcapd.log();
  int code = 0;
  std::string errors;
  const std::string text = ymtest::outputOf({"nfdump", "-R", flows.string(), "-o", "json"}, code, errors);
  ASSERT_EQ(code, 0) << errors;
  const json flowsRead = json::parse(text, nullptr, false);
  ASSERT_TRUE(flowsRead.is_array()) << text;
  struct Expected {
    const char* source;
    const char* destination;
    int sourcePort;
    int protocol;
    uint64_t in;
    uint64_t out;
  };
  const Expected expected[] = {{"198.51.100.1", "203.0.113.7", 40001, 6, 123456, 7890123},
                               {"198.51.100.1", "203.0.113.8", 40002, 6, 1, 0},
                               {"2001:db8::1", "2001:db8::9", 40003, 17, 5000, 6000}};
  ASSERT_EQ(flowsRead.size(), 3u) << text;
  for (const Expected& e : expected) {
    bool found = false;
    for (const json& f : flowsRead) {
      const bool v6 = f.contains("src6_addr");
      if (f.value(v6 ? "src6_addr" : "src4_addr", "") != e.source ||
          f.value(v6 ? "dst6_addr" : "dst4_addr", "") != e.destination) {
        continue;
      }
      found = true;
      EXPECT_EQ(f.value("src_port", 0), e.sourcePort);
      EXPECT_EQ(f.value("dst_port", 0), 443);
      EXPECT_EQ(f.value("proto", 0), e.protocol);
      EXPECT_EQ(f.value("in_bytes", uint64_t{0}), e.in);
      EXPECT_EQ(f.value("out_bytes", uint64_t{0}), e.out);
      EXPECT_EQ(f.value("in_packets", uint64_t{0}), e.in / 1000 + 1);
      EXPECT_EQ(f.value("out_packets", uint64_t{0}), e.out / 1000 + 1);
    }
    EXPECT_TRUE(found) << e.destination << " in " << text;
  }
}

// nfacctd's print plugin writes one JSON line per aggregate.
TEST(IpfixCollectors, NfacctdReadsTheRecords) {
  if (!ymtest::programAvailable("nfacctd")) GTEST_SKIP() << "no pmacct";
  ymtest::TemporaryFolder folder("ipfix-nfacctd");
  const uint16_t port = ymtest::freeLoopbackPort(false);
  const fs::path output = folder.path() / "flows.csv";
  const fs::path config = folder.path() / "nfacctd.conf";
  std::ofstream(config) << "daemonize: false\nnfacctd_ip: 127.0.0.1\nnfacctd_port: " << port
                        << "\nplugins: print\naggregate: src_host, dst_host, src_port, dst_port, proto"
                           "\nprint_output: json\nprint_output_file: "
                        << output.string() << "\nprint_refresh_time: 1\nprint_output_file_append: true\n";
  ymtest::PeerProcess nfacctd({"nfacctd", "-f", config.string()}, folder.path() / "nfacctd.log");
  ASSERT_TRUE(ymtest::waitFor([&] { return nfacctd.log().find("waiting for NetFlow/IPFIX data") != std::string::npos; },
                              10s))
      << nfacctd.log();
  IpfixSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  IpfixExporter exporter(settings);
  FlowRecord named = record(7, 40001, 1000, 2000);
  named.application = "/opt/Tool, \"quoted\"/bin/tool";
  named.executable = "/opt/Tool, \"quoted\"/bin/tool";
  named.pid = 31337;
  FlowRecord chinese = record(8, 40002, 10, 20);
  chinese.application = "浏览器.desktop";
  // nfacctd hands a message's records on when the next message arrives,
  // as the monitor sends one every interval.
  exporter.offer({named, chinese});
  ASSERT_TRUE(exportedAll(exporter, 2));
  std::this_thread::sleep_for(500ms);
  std::vector<FlowRecord> more;
  for (uint16_t i = 0; i < 40; ++i) more.push_back(record(9, static_cast<uint16_t>(40100 + i), 1, 1));
  exporter.offer(more);
  ASSERT_TRUE(exportedAll(exporter, 42));
  // One JSON object per line and aggregate.
  std::vector<json> rows;
  const auto readRows = [&] {
    rows.clear();
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
      json row = json::parse(line, nullptr, false);
      if (row.is_object()) rows.push_back(row);
    }
    return rows.size() >= 42;
  };
  ASSERT_TRUE(ymtest::waitFor(readRows, 10s)) << rows.size() << " rows\n" << nfacctd.log();
  const auto rowTo = [&](const std::string& destination, int port) {
    for (const json& row : rows) {
      if (row.value("ip_dst", "") == destination && row.value("port_src", 0) == port) return row;
    }
    return json();
  };
  const json first = rowTo("203.0.113.7", 40001);
  EXPECT_EQ(first.value("ip_src", ""), "198.51.100.1") << first;
  EXPECT_EQ(first.value("bytes", 0), 1000) << first;
  const json second = rowTo("203.0.113.8", 40002);
  EXPECT_EQ(second.value("bytes", 0), 10) << second;
}

// A TCP collector of the test's own: reads whole messages and tells for
// each connection how many arrived and whether the first held templates.
class StreamCollector {
 public:
  StreamCollector() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~StreamCollector() { close(listener_); }
  uint16_t port() const { return port_; }

  struct Session {
    size_t messages = 0;
    uint64_t records = 0;  // by the sequence numbers
    bool templatesFirst = false;
  };
  // Accepts one connection and reads `messages` messages (or until the
  // exporter closes); closes it then.
  Session serveOne(size_t messages, std::chrono::milliseconds within) {
    Session session;
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) != 1) return session;
    const int fd = accept(listener_, nullptr, nullptr);
    std::string buffer;
    const auto until = std::chrono::steady_clock::now() + within;
    while (session.messages < messages && std::chrono::steady_clock::now() < until) {
      while (buffer.size() >= 4) {
        const size_t length = static_cast<unsigned char>(buffer[2]) << 8 | static_cast<unsigned char>(buffer[3]);
        if (buffer.size() < length) break;
        const std::string message = buffer.substr(0, length);
        buffer.erase(0, length);
        if (session.messages == 0) session.templatesFirst = message[16] == 0 && message[17] == 2;
        ++session.messages;
        session.records = countRecords(message);
      }
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 100) != 1) continue;
      char chunk[65536];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return session;
  }

 private:
  // The sequence number of the message plus the records in it: the records
  // of the session so far.
  static uint64_t countRecords(const std::string& m) {
    uint64_t sequence = 0;
    for (size_t i = 8; i < 12; ++i) sequence = sequence << 8 | static_cast<unsigned char>(m[i]);
    uint64_t records = 0;
    for (size_t at = 16; at + 4 <= m.size();) {
      const size_t id = static_cast<unsigned char>(m[at]) << 8 | static_cast<unsigned char>(m[at + 1]);
      const size_t length = static_cast<unsigned char>(m[at + 2]) << 8 | static_cast<unsigned char>(m[at + 3]);
      if (id == kIpv4Template) {
        for (size_t r = at + 4; r < at + length;) {
          r += 4 + 4 + 5 + 48 + 4;
          r += 1 + static_cast<unsigned char>(m[r]);
          r += 1 + static_cast<unsigned char>(m[r]);
          ++records;
        }
      }
      at += length;
    }
    return sequence + records;
  }
  int listener_ = -1;
  uint16_t port_ = 0;
};

TEST(IpfixCollectors, ACollectorThatClosesTheConnectionIsReconnectedAndGetsTemplatesFirst) {
  StreamCollector collector;
  IpfixSettings settings;
  settings.host = "127.0.0.1";
  settings.port = collector.port();
  settings.protocol = capture::LinkProtocol::tcp;
  settings.firstPause = 100ms;
  IpfixExporter exporter(settings);
  std::vector<FlowRecord> first, second;
  for (uint16_t i = 0; i < 5; ++i) first.push_back(record(7, static_cast<uint16_t>(41000 + i), 10, 10));
  for (uint16_t i = 0; i < 7; ++i) second.push_back(record(8, static_cast<uint16_t>(42000 + i), 10, 10));
  exporter.offer(first);
  const StreamCollector::Session one = collector.serveOne(1, 10s);
  EXPECT_EQ(one.messages, 1u);
  EXPECT_TRUE(one.templatesFirst);
  EXPECT_EQ(one.records, 5u);
  // The collector has closed; the next records go over a new connection.
  std::this_thread::sleep_for(200ms);
  exporter.offer(second);
  const StreamCollector::Session two = collector.serveOne(1, 10s);
  EXPECT_EQ(two.messages, 1u);
  EXPECT_TRUE(two.templatesFirst) << "a new connection is a new session: templates come first";
  EXPECT_EQ(two.records, 7u) << "the session's numbering starts again";
  EXPECT_TRUE(ymtest::waitFor([&] { return exporter.counts().exported == 12; }, 5s));
  EXPECT_EQ(exporter.counts().connections, 2u);
  EXPECT_EQ(exporter.counts().dropped, 0u);
}

// Nobody listens: records are handed over at once all the same; over TCP
// they wait in the bounded queue, and what does not fit is counted.
TEST(IpfixCollectors, ACollectorThatIsDownCostsTheHandOverNothing) {
  for (const capture::LinkProtocol protocol : {capture::LinkProtocol::udp, capture::LinkProtocol::tcp}) {
    IpfixSettings settings;
    settings.host = "127.0.0.1";
    settings.port = ymtest::freeLoopbackPort(protocol == capture::LinkProtocol::tcp);
    settings.protocol = protocol;
    settings.queueRecords = 15000;
    settings.firstPause = 50ms;
    auto exporter = std::make_unique<IpfixExporter>(settings);
    exporter->setFinishWithin(200ms);
    std::chrono::nanoseconds slowest{0};
    for (int interval = 0; interval < 5; ++interval) {
      std::vector<FlowRecord> records(10000, record(7, 40000, 100, 100));
      const auto begun = std::chrono::steady_clock::now();
      exporter->offer(std::move(records));
      slowest = std::max(slowest, std::chrono::steady_clock::now() - begun);
    }
    // Ten thousand records are moved into the queue, nothing more.
    EXPECT_LT(slowest, 200ms);
    if (protocol == capture::LinkProtocol::tcp) {
      // The sending thread tries its first connection once woken, in its own time.
      EXPECT_TRUE(ymtest::waitFor([&] { return exporter->counts().failures >= 1; }, 5s));
    }
    const IpfixCounts counts = exporter->counts();
    if (protocol == capture::LinkProtocol::tcp) {
      EXPECT_EQ(counts.connections, 0u);
      EXPECT_EQ(counts.exported, 0u);
      EXPECT_EQ(counts.dropped, 35000u);
      EXPECT_EQ(counts.queued, 15000u);
      EXPECT_GE(counts.failures, 1u);
      EXPECT_NE(exporter->lastProblem().find("cannot reach the collector 127.0.0.1 port"), std::string::npos);
    }
    const auto stopping = std::chrono::steady_clock::now();
    exporter.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 6s) << "stopping waits at most its bound and one attempt";
  }
}

}  // namespace
}  // namespace netflowhost
