// The host program's exports: one scrape of the monitor's exposition with
// 1,000 applications against the same lines written by a plain formatting
// loop (target: under 20 ms a scrape), and the IPFIX export of 10,000
// connections in one interval against the same records packed and sent by
// hand (target: under 5 % of one core at the monitor's 1 s interval, that
// is 50 ms of processor time per interval). The scrape's figure is the
// exposition's text; the HTTP round trip on loopback adds the same for any
// server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "export/ipfix_exporter.h"
#include "export/monitor_metrics.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"

namespace ymbench {
namespace {

using netflowhost::ByteCounts;
using netflowhost::ConnectionTraffic;
using netflowhost::FlowRecord;
using netflowhost::MonitorMetrics;

constexpr size_t kApplications = 1000;
constexpr size_t kZonesPerApplication = 3;
constexpr size_t kConnections = 10000;
const char* const kZones[] = {"Deutschland", "广东", "United States"};

std::string appName(size_t i) { return "/usr/lib/app-" + std::to_string(i) + "/bin/app-" + std::to_string(i); }

std::vector<ConnectionTraffic> traffic() {
  std::vector<ConnectionTraffic> connections;
  for (size_t i = 0; i < kApplications; ++i) {
    for (size_t z = 0; z < kZonesPerApplication; ++z) {
      connections.push_back({std::to_string(i * 10 + z), appName(i), kZones[z], {1000 * i + z, 2000 * i + z}});
    }
  }
  return connections;
}

// The baseline: the same families and samples printed with snprintf from
// plain arrays, no escaping, no bound.
std::string plainExposition(const std::vector<ConnectionTraffic>& connections) {
  std::string out;
  out.reserve(connections.size() * 300);
  char line[512];
  const char* families[] = {"netflow_application_sent_bytes_total", "netflow_application_received_bytes_total",
                            "netflow_application_connections_total"};
  for (int f = 0; f < 3; ++f) {
    std::snprintf(line, sizeof line, "# HELP %s The bytes.\n# TYPE %s counter\n", families[f], families[f]);
    out += line;
    for (size_t i = 0; i < connections.size(); i += kZonesPerApplication) {
      const ConnectionTraffic& c = connections[i];
      const uint64_t value = f == 0 ? c.bytes.sent : f == 1 ? c.bytes.received : kZonesPerApplication;
      std::snprintf(line, sizeof line, "%s{application=\"%s\"} %llu\n", families[f], c.application.c_str(),
                    static_cast<unsigned long long>(value));
      out += line;
    }
  }
  for (const char* family : {"netflow_application_zone_sent_bytes_total", "netflow_application_zone_received_bytes_total"}) {
    std::snprintf(line, sizeof line, "# HELP %s The bytes.\n# TYPE %s counter\n", family, family);
    out += line;
    for (const ConnectionTraffic& c : connections) {
      std::snprintf(line, sizeof line, "%s{application=\"%s\",zone=\"%s\"} %llu\n", family, c.application.c_str(),
                    c.zone.c_str(), static_cast<unsigned long long>(c.bytes.sent));
      out += line;
    }
  }
  return out;
}

void scrapePair(benchmark::State& state) {
  MonitorMetrics metrics(kApplications, "ebpf", 0);
  const std::vector<ConnectionTraffic> connections = traffic();
  metrics.addInterval(connections, 1000, connections.size(), connections.size(), 0, 1);
  SideTime addinTime, baselineTime;
  uint64_t k = 0;
  size_t ours = 0, theirs = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime, [&] { ours = metrics.exposition().size(); }, baselineTime,
        [&] { theirs = plainExposition(connections).size(); });
  }
  benchmark::DoNotOptimize(ours + theirs);
  recordRatio({"monitor /metrics exposition", "1000 applications x 3 zones", "snprintf of the same lines"}, 0,
              addinTime, baselineTime, k);
  const double ms = addinTime.real / static_cast<double>(k) * 1e3;
  char line[200];
  std::snprintf(line, sizeof line, "scrape of %zu applications: %.2f ms (%zu bytes; target < 20 ms: %s)",
                kApplications, ms, ours, ms < 20 ? "met" : "MISSED");
  addNote(line);
  if (ms >= 20) addFailure(line);
}

std::vector<FlowRecord> intervalRecords() {
  std::vector<FlowRecord> records(kConnections);
  for (size_t i = 0; i < records.size(); ++i) {
    FlowRecord& r = records[i];
    r.local = {198, 51, 100, 1};
    r.remote = {203, 0, 113, static_cast<uint8_t>(i % 250)};
    r.localPort = static_cast<uint16_t>(30000 + i % 30000);
    r.remotePort = 443;
    r.protocol = 6;
    r.sentBytes = 1000 + i;
    r.sentPackets = 2;
    r.receivedBytes = 5000 + i;
    r.receivedPackets = 4;
    r.startMs = 1700000000000;
    r.endMs = 1700000001000;
    r.pid = static_cast<uint32_t>(1000 + i % 500);
    r.application = appName(i % kApplications);
    r.executable = r.application;
  }
  return records;
}

// A loopback UDP socket nobody reads: once its buffer is full the kernel
// drops what arrives, and no reader's processor time is counted.
struct Sink {
  int fd = -1;
  uint16_t port = 0;
  Sink() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~Sink() { close(fd); }
};

// The baseline: each record's bytes copied by hand into datagrams of the
// same size, each sent with one sendto.
void plainSend(int fd, const sockaddr_in& to, const std::vector<FlowRecord>& records) {
  char datagram[1400];
  size_t used = 0;
  for (const FlowRecord& r : records) {
    char record[600];
    size_t n = 0;
    const auto put = [&](const void* p, size_t size) {
      std::memcpy(record + n, p, size);
      n += size;
    };
    put(r.local.data(), 4);
    put(r.remote.data(), 4);
    put(&r.localPort, 2);
    put(&r.remotePort, 2);
    put(&r.protocol, 1);
    put(&r.sentBytes, 8);
    put(&r.sentPackets, 8);
    put(&r.receivedBytes, 8);
    put(&r.receivedPackets, 8);
    put(&r.startMs, 8);
    put(&r.endMs, 8);
    put(&r.pid, 4);
    const uint8_t a = static_cast<uint8_t>(r.application.size()), e = static_cast<uint8_t>(r.executable.size());
    put(&a, 1);
    put(r.application.data(), a);
    put(&e, 1);
    put(r.executable.data(), e);
    if (used + n > sizeof datagram) {
      sendto(fd, datagram, used, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      used = 0;
    }
    std::memcpy(datagram + used, record, n);
    used += n;
  }
  if (used) sendto(fd, datagram, used, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void ipfixPair(benchmark::State& state) {
  Sink sink;
  netflowhost::IpfixSettings settings;
  settings.host = "127.0.0.1";
  settings.port = sink.port;
  settings.queueRecords = 4 * kConnections;
  netflowhost::IpfixExporter exporter(settings);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(sink.port);
  const std::vector<FlowRecord> records = intervalRecords();
  SideTime addinTime, baselineTime;
  uint64_t k = 0, offered = 0;
  double addinCpu = 0;
  for (auto _ : state) {
    timePair(
        k++, addinTime,
        [&] {
          // The recording loop's share (the hand-over) and the sending
          // thread's, together: the process's processor time.
          const double before = threadSeconds();
          exporter.offer(records);
          offered += records.size();
          while (exporter.counts().exported + exporter.counts().dropped < offered) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          addinCpu += threadSeconds() - before;
        },
        baselineTime, [&] { plainSend(fd, to, records); });
  }
  close(fd);
  recordRatio({"monitor IPFIX export", "10000 connections per interval", "records copied and sent by hand"}, 0,
              addinTime, baselineTime, k);
  // The process's processor time: the hand-over, the sending thread and
  // this thread's polls for the end (an upper bound of the export's own).
  const double ms = addinCpu / static_cast<double>(k) * 1e3;
  char line[220];
  std::snprintf(line, sizeof line,
                "IPFIX export of %zu connections: %.1f ms of processor time per interval, %.2f %% of one core at 1 s "
                "(target < 5 %%: %s; dropped %llu)",
                kConnections, ms, ms / 10, ms < 50 ? "met" : "MISSED",
                static_cast<unsigned long long>(exporter.counts().dropped));
  addNote(line);
  if (ms >= 50) addFailure(line);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/scrape/1000-applications", scrapePair)
      ->Iterations(50)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair/ipfix/10000-connections", ipfixPair)
      ->Iterations(20)
      ->Repetitions(repetitions())
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
