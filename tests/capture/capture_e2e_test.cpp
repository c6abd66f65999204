// Real traffic between real programs in namespaces of the test's own,
// recorded by `netflow-host monitor` and read back from the database.
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "capture_lab.h"

namespace ymtest {
namespace {

using nlohmann::json;

// TCP counts payload bytes (IP and TCP headers left out); over a quiet
// veth nothing is sent twice, but a retransmission would count again, so
// up to 0.1 % more is allowed. UDP datagrams count exactly.
constexpr double kTcpTolerance = 0.001;

struct Sum {
  uint64_t sent = 0;
  uint64_t received = 0;
  size_t rows = 0;
  std::set<std::string> connections;
};

// The detail rows of one application towards one peer port and protocol.
Sum sumRows(const json& rows, const std::string& app, const std::string& remote, int port, int protocol) {
  Sum sum;
  for (const json& row : rows) {
    if (row["appid"] != app || row["remote_ip"] != remote || row["remote_port"] != port || row["prot"] != protocol) {
      continue;
    }
    sum.sent += row["send_flow"].get<uint64_t>();
    sum.received += row["recv_flow"].get<uint64_t>();
    ++sum.rows;
    sum.connections.insert(std::to_string(row["link_time"].get<uint64_t>()) + "/" + std::to_string(row["pid"].get<uint64_t>()) +
                           "/" + std::to_string(row["local_port"].get<int>()));
  }
  return sum;
}

void waitTicks() { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }

class MonitorCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string whyNot = lab.build();
    if (!whyNot.empty()) GTEST_SKIP() << "live capture lab unavailable: " << whyNot;
  }
  CaptureLab lab;
};

TEST_F(MonitorCapture, TcpAndUdpTransfersBecomeRowsOfTheRightApplicationAndPeer) {
  lab.startMonitor();
  ASSERT_NE(lab.monitorNotes().find("with eBPF"), std::string::npos) << lab.monitorNotes();
  const uint64_t tcpBytes = 1'000'003;
  const int udpDatagrams = 50, udpSize = 1000;
  // The TCP transfer spans several ticks: one connection, several increments.
  Program tcpServer = lab.start("server", {"tcp-serve", kServerV4, "5001"});
  Program tcpClient = lab.start("client", {"tcp-send", kServerV4, "5001", std::to_string(tcpBytes), "4", "300"});
  Program udpServer = lab.start("server", {"udp-serve", kServerV6, "5002", std::to_string(udpDatagrams)});
  Program udpClient = lab.start("client", {"udp-send", kServerV6, "5002", std::to_string(udpDatagrams),
                                           std::to_string(udpSize), "5"});
  const pid_t clientPid = tcpClient.pid;
  EXPECT_EQ(lab.finish(tcpClient), 0);
  EXPECT_EQ(lab.finish(tcpServer), 0);
  EXPECT_EQ(lab.finish(udpClient), 0);
  EXPECT_EQ(lab.finish(udpServer), 0);
  // Everything passed the counting programs.
  EXPECT_EQ(tcpServer.output, "received " + std::to_string(tcpBytes) + "\n");
  EXPECT_EQ(udpServer.output, "received " + std::to_string(udpDatagrams * udpSize) + "\n");
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  ASSERT_TRUE(rows.is_array()) << rows;
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();

  const Sum tcp = sumRows(rows, trafficProgram(), kServerV4, 5001, 6);
  EXPECT_GE(tcp.sent, tcpBytes);
  EXPECT_LE(tcp.sent, tcpBytes + static_cast<uint64_t>(tcpBytes * kTcpTolerance));
  EXPECT_EQ(tcp.received, 0u);
  EXPECT_GE(tcp.rows, 2u) << "the transfer spanned several ticks";
  EXPECT_EQ(tcp.connections.size(), 1u) << "every increment carries the connection's first sight";
  const Sum udp = sumRows(rows, trafficProgram(), kServerV6, 5002, 17);
  EXPECT_EQ(udp.sent, static_cast<uint64_t>(udpDatagrams * udpSize));
  for (const json& row : rows) {
    if (row["remote_ip"] == kServerV4 && row["remote_port"] == 5001) {
      EXPECT_EQ(row["family"], 2);
      EXPECT_EQ(row["local_ip"], kClientV4);
      EXPECT_EQ(row["pid"], clientPid);  // `ip netns exec` becomes the program
    }
    if (row["remote_ip"] == kServerV6) {
      EXPECT_EQ(row["family"], 23);
    }
  }
  // The server's side: the accepted socket is counted as received bytes.
  uint64_t serverReceived = 0;
  for (const json& row : rows) {
    if (row["remote_ip"] == kClientV4 && row["prot"] == 6 && row["appid"] == trafficProgram()) {
      serverReceived += row["recv_flow"].get<uint64_t>();
    }
  }
  EXPECT_GE(serverReceived, tcpBytes);
  EXPECT_LE(serverReceived, tcpBytes + static_cast<uint64_t>(tcpBytes * kTcpTolerance));

  // The next start merges the window: one connection counted once.
  lab.startMonitor({"--seconds", "1"});
  EXPECT_EQ(lab.stopMonitor(), 0);
  const json merged = lab.rows("app_action_note");
  ASSERT_TRUE(merged.is_array()) << merged;
  std::set<std::string> allConnections;
  for (const json& row : rows) {
    if (row["appid"] == trafficProgram()) {
      allConnections.insert(std::to_string(row["link_time"].get<uint64_t>()) + row["remote_ip"].get<std::string>() +
                            std::to_string(row["remote_port"].get<int>()) + std::to_string(row["local_port"].get<int>()));
    }
  }
  uint64_t count = 0, sent = 0;
  for (const json& row : merged) {
    if (row["appid"] == trafficProgram()) {
      count += row["count"].get<uint64_t>();
      sent += row["send_flow"].get<uint64_t>();
    }
  }
  EXPECT_EQ(count, allConnections.size());
  EXPECT_GE(sent, tcpBytes + udpDatagrams * udpSize);
}

TEST_F(MonitorCapture, SocketsOpenedBeforeTheMonitorAreAttributed) {
  // Connected now, sending once the monitor runs: neither end has a
  // creation record, both are found through the socket table.
  struct Case {
    const char* server;
    const char* client;
    const char* port;
  };
  const Case cases[] = {{kServerV4, kClientV4, "5011"}, {kServerV6, kClientV6, "5012"}};
  std::vector<Program> servers, clients;
  for (const Case& c : cases) {
    servers.push_back(lab.start("server", {"tcp-serve", c.server, c.port}));
    // Open a little after the last chunk: the read that sees it still
    // finds the socket in the table and its holder alive.
    clients.push_back(lab.start("client", {"tcp-send", c.server, c.port, "200000", "2", "200", "2500", "600"}));
  }
  lab.startMonitor();
  for (Program& client : clients) EXPECT_EQ(lab.finish(client), 0);
  for (Program& server : servers) EXPECT_EQ(lab.finish(server), 0);
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0);
  for (const Case& c : cases) {
    const Sum sent = sumRows(rows, trafficProgram(), c.server, std::stoi(c.port), 6);
    EXPECT_GE(sent.sent, 200000u) << c.server << " " << rows;
    EXPECT_LE(sent.sent, 200000u + 200) << c.server;
    uint64_t received = 0;
    for (const json& row : rows) {
      if (row["remote_ip"] == c.client && row["local_port"] == std::stoi(c.port) && row["appid"] == trafficProgram()) {
        received += row["recv_flow"].get<uint64_t>();
      }
    }
    EXPECT_GE(received, 200000u) << "the accepted end, " << c.server;
  }
}

TEST_F(MonitorCapture, BytesWaitForAnOwnerThatOnlyTheReleaseNames) {
  // Connected before the monitor, then moved out of the watched cgroup:
  // its socket is still counted, but no watched process holds it, so the
  // socket table cannot name the owner and only the release does, a few
  // reads after the bytes. The bytes wait for it.
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5061"});
  Program client = lab.start("client", {"tcp-send", kServerV4, "5061", "100000", "1", "0", "2500", "250"});
  ASSERT_TRUE(lab.moveOut(client));
  lab.startMonitor();
  EXPECT_EQ(lab.finish(client), 0);
  EXPECT_EQ(lab.finish(server), 0);
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0);
  uint64_t sent = 0;
  for (const json& row : rows) {
    if (row["remote_ip"] != kServerV4 || row["remote_port"] != 5061) continue;
    EXPECT_FALSE(row["appid"].get<std::string>().empty());
    EXPECT_EQ(row["pid"], client.pid);
    sent += row["send_flow"].get<uint64_t>();
  }
  // At most one segment more: a loaded machine may send the last segment
  // again (a tail loss probe), and the programs count what goes out.
  EXPECT_GE(sent, 100000u) << rows << lab.monitorNotes();
  EXPECT_LE(sent, 100000u + 1500) << rows;
}

TEST_F(MonitorCapture, StopSignalMidTransferLosesNothingCaptured) {
  lab.startMonitor();
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5021"});
  Program client = lab.start("client", {"tcp-send", kServerV4, "5021", "2000000", "20", "100"});
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(lab.stopMonitor(), 0);
  lab.finish(client);
  lab.finish(server);
  const std::string notes = lab.monitorNotes();
  const auto at = notes.find(" increments of ");
  ASSERT_NE(at, std::string::npos) << notes;
  const uint64_t published = std::stoull(notes.substr(at + 15));
  uint64_t stored = 0;
  for (const json& row : lab.rows("netflow_action_note")) {
    stored += row["send_flow"].get<uint64_t>() + row["recv_flow"].get<uint64_t>();
  }
  EXPECT_GT(published, 0u);
  EXPECT_EQ(stored, published) << notes << lab.productLog();
}

TEST_F(MonitorCapture, ProgramsThatEndAtOnceGiveRowsUnderTheirBestOwnerOrNone) {
  lab.startMonitor();
  Program server = lab.start("server", {"udp-serve", kServerV4, "5031", "3"});
  for (int i = 0; i < 3; ++i) {
    Program quick = lab.start("client", {"udp-send", kServerV4, "5031", "1", "700", "0"});
    EXPECT_EQ(lab.finish(quick), 0);
  }
  lab.finish(server);
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  uint64_t sent = 0;
  for (const json& row : rows) {
    if (row["remote_ip"] == kServerV4 && row["remote_port"] == 5031) {
      EXPECT_FALSE(row["appid"].get<std::string>().empty());
      sent += row["send_flow"].get<uint64_t>();
    }
  }
  EXPECT_LE(sent, 3u * 700);
  EXPECT_GT(sent, 0u);
}

TEST_F(MonitorCapture, APidThatBecomesAnotherProgramCountsItsSocketOnceUnderOneOfThem) {
  lab.startMonitor();
  Program server = lab.start("server", {"udp-serve", kServerV4, "5051", "2"});
  Program client = lab.start("client", {"udp-then-exec", kServerV4, "5051", "300"});
  EXPECT_EQ(lab.finish(client), 0);
  lab.finish(server);
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  // The executable is read just after the socket's creation: the creator,
  // or the shell when the exec came first. Either way one application
  // holds every byte of the one connection.
  std::set<std::string> apps;
  for (const json& row : rows) {
    if (row["remote_port"] == 5051) apps.insert(row["appid"].get<std::string>());
  }
  ASSERT_EQ(apps.size(), 1u) << rows;
  const std::string app = *apps.begin();
  EXPECT_TRUE(app == trafficProgram() || std::filesystem::equivalent(app, "/bin/sh")) << app;
  const Sum sum = sumRows(rows, app, kServerV4, 5051, 17);
  EXPECT_EQ(sum.sent, 310u) << rows;
  EXPECT_EQ(sum.connections.size(), 1u);
}

TEST_F(MonitorCapture, TheSocketTableFallbackCountsTheTcpTransfer) {
  lab.startMonitor({"--source", "sockdiag"});
  EXPECT_NE(lab.monitorNotes().find("TCP only"), std::string::npos) << lab.monitorNotes();
  const uint64_t bytes = 700'001;
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5041"});
  // Open for a few polls after the last chunk: this kernel broadcasts no
  // socket destructions, so what a socket sends in its last interval
  // before closing is seen only while it is still open.
  Program client = lab.start("client", {"tcp-send", kServerV4, "5041", std::to_string(bytes), "3", "300", "0", "700"});
  EXPECT_EQ(lab.finish(client), 0);
  EXPECT_EQ(lab.finish(server), 0);
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  const Sum sum = sumRows(rows, trafficProgram(), kServerV4, 5041, 6);
  // Payload only: the SYN and FIN that tcp_info counts are left out.
  EXPECT_EQ(sum.sent, bytes) << rows;
  EXPECT_EQ(sum.connections.size(), 1u);
}

TEST_F(MonitorCapture, TheSocketTableFallbackCountsPayloadOnly) {
  lab.startMonitor({"--source", "sockdiag"});
  // Idle connections, open over several polls and then closed: a SYN and
  // a FIN each, no payload.
  std::vector<Program> idle;
  for (int port = 5081; port < 5086; ++port) {
    idle.push_back(lab.start("server", {"tcp-serve", kServerV4, std::to_string(port)}));
    idle.push_back(lab.start("client", {"tcp-send", kServerV4, std::to_string(port), "0", "1", "0", "0", "1000"}));
  }
  const uint64_t bytes = 50'021;
  Program server = lab.start("server", {"tcp-serve", kServerV4, "5086"});
  Program client = lab.start("client", {"tcp-send", kServerV4, "5086", std::to_string(bytes), "2", "300", "0", "700"});
  for (Program& program : idle) EXPECT_EQ(lab.finish(program), 0);
  EXPECT_EQ(lab.finish(client), 0);
  EXPECT_EQ(lab.finish(server), 0);
  EXPECT_EQ(server.output, "received " + std::to_string(bytes) + "\n");
  waitTicks();
  const json rows = lab.rows("netflow_action_note");
  EXPECT_EQ(lab.stopMonitor(), 0) << lab.monitorNotes();
  ASSERT_TRUE(rows.is_array()) << rows;
  uint64_t received = 0;
  for (const json& row : rows) {
    const int local = row["local_port"].get<int>(), remote = row["remote_port"].get<int>();
    EXPECT_FALSE((local >= 5081 && local < 5086) || (remote >= 5081 && remote < 5086)) << "an idle connection's row " << row;
    if (local == 5086) received += row["recv_flow"].get<uint64_t>();
  }
  EXPECT_EQ(sumRows(rows, trafficProgram(), kServerV4, 5086, 6).sent, bytes) << rows;
  EXPECT_EQ(received, bytes) << "the accepted end\n" << rows;
}

}  // namespace
}  // namespace ymtest
