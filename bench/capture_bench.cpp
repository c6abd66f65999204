// Live capture: what counting costs a saturated transfer between two
// network namespaces, and what it costs many short connections whose first
// bytes the name programs copy (each against the same traffic with nothing
// attached), what
// one read costs with 10,000 open sockets (against a read with none), and
// whether the reader's memory stays flat while sockets open and close.
// Needs root (namespaces, cgroups, BPF); skips otherwise.
//   YM_BENCH_CAPTURE_MIB       MiB per transfer                  256
//   YM_BENCH_CAPTURE_CONNECTIONS  short connections per round     2000
//   YM_BENCH_CAPTURE_SOCKETS   open sockets of the read cost   10000
//   YM_BENCH_CAPTURE_SECONDS   length of the memory run          600
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/flow_source.h"
#include "support/bench_config.h"
#include "support/ratio_report.h"

namespace ymbench {
namespace {

constexpr char kServer[] = "198.51.100.2";
constexpr char kClient[] = "198.51.100.1";

bool quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Two namespaces joined by a veth pair and a child cgroup, removed at exit.
class Lab {
 public:
  std::string build() {
    if (geteuid() != 0) return "needs root";
    const auto root = capture::cgroupV2Root();
    if (!root) return "no cgroup v2 hierarchy";
    const std::string id = std::to_string(getpid());
    cgroup = *root + "/netflow-bench-" + id;
    a = "nfba" + id;
    b = "nfbb" + id;
    std::filesystem::create_directory(cgroup);
    if (!quiet("ip netns add " + a) || !quiet("ip netns add " + b) ||
        !quiet("ip link add va" + id + " netns " + a + " type veth peer name vb" + id + " netns " + b) ||
        !quiet("ip -n " + a + " addr add " + kClient + "/24 dev va" + id) ||
        !quiet("ip -n " + b + " addr add " + kServer + "/24 dev vb" + id) ||
        !quiet("ip -n " + a + " link set va" + id + " up") || !quiet("ip -n " + b + " link set vb" + id + " up") ||
        !quiet("ip -n " + a + " link set lo up")) {
      return "cannot build the namespaces";
    }
    built = true;
    return "";
  }
  ~Lab() {
    if (!a.empty()) quiet("ip netns del " + a);
    if (!b.empty()) quiet("ip netns del " + b);
    if (!cgroup.empty()) {
      for (int i = 0; i < 50 && rmdir(cgroup.c_str()) != 0; ++i) usleep(100000);
    }
  }
  std::string cgroup, a, b;
  bool built = false;
};

// Built on first use; its destructor at exit removes the namespaces and
// the cgroup.
Lab& lab() {
  static Lab instance;
  static const bool built = [] {
    const std::string whyNot = instance.build();
    if (!whyNot.empty()) instance.built = false;
    return true;
  }();
  (void)built;
  return instance;
}

// In a child: joins the cgroup and the namespace. Only system calls follow
// a fork of this multi-threaded process.
void enter(const std::string& procs, const std::string& ns) {
  const int file = open(procs.c_str(), O_WRONLY);
  if (file < 0 || write(file, "0", 1) != 1) _exit(120);
  close(file);
  const int nsFile = open(ns.c_str(), O_RDONLY);
  if (nsFile < 0 || setns(nsFile, CLONE_NEWNET) != 0) _exit(121);
  close(nsFile);
}

sockaddr_in addressOf(const char* text, int port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, text, &out.sin_addr);
  return out;
}

// One TCP transfer of `bytes` from namespace a to b; false on any failure.
bool transfer(size_t bytes, int port, std::vector<char>& buffer) {
  const std::string procs = lab().cgroup + "/cgroup.procs";
  const std::string nsA = "/run/netns/" + lab().a, nsB = "/run/netns/" + lab().b;
  const sockaddr_in server = addressOf(kServer, port);
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t receiver = fork();
  if (receiver == 0) {
    enter(procs, nsB);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 || listen(s, 1) != 0) _exit(122);
    if (write(ready[1], "r", 1) != 1) _exit(123);
    const int c = accept(s, nullptr, nullptr);
    while (read(c, buffer.data(), buffer.size()) > 0) {
    }
    _exit(0);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) return false;
  close(ready[0]);
  close(ready[1]);
  const pid_t sender = fork();
  if (sender == 0) {
    enter(procs, nsA);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) _exit(124);
    for (size_t sent = 0; sent < bytes;) {
      const ssize_t n = write(s, buffer.data(), std::min(buffer.size(), bytes - sent));
      if (n <= 0) _exit(125);
      sent += static_cast<size_t>(n);
    }
    close(s);
    _exit(0);
  }
  int a = 0, b = 0;
  waitpid(sender, &a, 0);
  waitpid(receiver, &b, 0);
  return WIFEXITED(a) && WEXITSTATUS(a) == 0 && WIFEXITED(b) && WEXITSTATUS(b) == 0;
}

std::unique_ptr<capture::FlowSource> attach(bool names = true) {
  capture::SourceOptions options;
  options.cgroup = lab().cgroup;
  options.names = names;
  std::string whyNot;
  auto source = capture::openEbpfSource(options, whyNot);
  if (!source) addFailure("eBPF capture unavailable: " + whyNot);
  return source;
}

void transferPair(benchmark::State& state) {
  if (!lab().built) {
    state.SkipWithError("live capture lab unavailable (root, network namespaces and cgroup v2 needed)");
    return;
  }
  const size_t bytes = sizeFromEnv("YM_BENCH_CAPTURE_MIB", 256) << 20;
  std::vector<char> buffer(1 << 20, 'x');
  SideTime withCapture, without;
  uint64_t k = 0;
  bool ok = true;
  int port = 6000;
  for (auto _ : state) {
    auto source = attach();
    if (!source) break;
    // Attaching is not timed; the reads of a monitor running alongside are.
    auto counted = [&] {
      ok = transfer(bytes, port++, buffer) && ok;
      source->read(capture::ReadKind::regular);
      source->takePrefixes();
    };
    auto plain = [&] { ok = transfer(bytes, port++, buffer) && ok; };
    if (k % 2 == 0) {
      timeInto(withCapture, counted);
      source.reset();
      timeInto(without, plain);
    } else {
      source.reset();
      timeInto(without, plain);
      source = attach();
      if (!source) break;
      timeInto(withCapture, counted);
    }
    ++k;
  }
  if (!ok) addFailure("a transfer between the namespaces failed");
  recordRatio({"veth transfer counted, name programs loaded", std::to_string(bytes >> 20) + " MiB",
               "the same transfer uncounted"},
              1.05, withCapture, without, k);
}

// `count` connections from namespace a to b one after another, each sending
// a first write of 517 bytes (a ClientHello's size) then 15,867 more, as a
// browser's short requests do; false on any failure.
bool connections(size_t count, int port) {
  const std::string procs = lab().cgroup + "/cgroup.procs";
  const std::string nsA = "/run/netns/" + lab().a, nsB = "/run/netns/" + lab().b;
  const sockaddr_in server = addressOf(kServer, port);
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t receiver = fork();
  if (receiver == 0) {
    enter(procs, nsB);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 || listen(s, 64) != 0) _exit(122);
    if (write(ready[1], "r", 1) != 1) _exit(123);
    char buffer[65536];
    for (size_t i = 0; i < count; ++i) {
      const int c = accept(s, nullptr, nullptr);
      if (c < 0) _exit(124);
      while (read(c, buffer, sizeof buffer) > 0) {
      }
      close(c);
    }
    _exit(0);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) return false;
  close(ready[0]);
  close(ready[1]);
  const pid_t sender = fork();
  if (sender == 0) {
    enter(procs, nsA);
    // A TLS record of 512 bytes holding a handshake of 508: the head of a ClientHello.
    static char hello[517] = {22, 3, 1, 2, 0, 1, 0, 1, static_cast<char>(252)}, rest[15867];
    for (size_t i = 0; i < count; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) _exit(125);
      if (write(s, hello, sizeof hello) != sizeof hello || write(s, rest, sizeof rest) != sizeof rest) _exit(126);
      close(s);
    }
    _exit(0);
  }
  int a = 0, b = 0;
  waitpid(sender, &a, 0);
  waitpid(receiver, &b, 0);
  return WIFEXITED(a) && WEXITSTATUS(a) == 0 && WIFEXITED(b) && WEXITSTATUS(b) == 0;
}

void connectionsPair(benchmark::State& state) {
  if (!lab().built) {
    state.SkipWithError("live capture lab unavailable (root, network namespaces and cgroup v2 needed)");
    return;
  }
  const size_t count = sizeFromEnv("YM_BENCH_CAPTURE_CONNECTIONS", 2000);
  // Three sides: counted with the name programs, counted without them, and
  // nothing attached. What names add is the first against the second.
  SideTime withNames, withoutNames, uncounted;
  uint64_t k = 0, prefixes = 0, lost = 0;
  bool ok = true;
  int port = 7000;
  for (auto _ : state) {
    // As a monitor does: a read and the prefixes taken once per round.
    auto counted = [&](bool names) {
      auto source = attach(names);
      if (!source) return;
      timeInto(names ? withNames : withoutNames, [&] {
        ok = connections(count, port++) && ok;
        source->read(capture::ReadKind::regular);
        if (names) {
          prefixes += source->takePrefixes().size();
          lost += source->prefixesLost();
        }
      });
    };
    auto plain = [&] { timeInto(uncounted, [&] { ok = connections(count, port++) && ok; }); };
    if (k % 2 == 0) {
      counted(true);
      counted(false);
      plain();
    } else {
      plain();
      counted(false);
      counted(true);
    }
    ++k;
  }
  if (!ok) addFailure("a round of connections between the namespaces failed");
  // Each connection's first writes are copied; a flood beyond the ring or
  // the pending bound costs the oldest copies, counted.
  addNote("short connections: " + std::to_string(prefixes) + " prefixes taken, " + std::to_string(lost) +
          " lost, for " + std::to_string(k * count) + " connections");
  if (prefixes == 0) addFailure("the name programs copied nothing of the short connections");
  recordRatio({"short connections counted, first bytes copied", std::to_string(count) + " connections",
               "the same connections counted without the name programs"},
              1.05, withNames, withoutNames, k);
  // Counting a socket's creation and release costs short connections
  // more than that on its own: reported.
  recordRatio({"short connections counted, first bytes copied", std::to_string(count) + " connections",
               "the same connections uncounted"},
              0, withNames, uncounted, k);
}

// A child in the cgroup holding `count` UDP sockets towards its own
// namespace's loopback; each byte read on `go` makes it send one datagram
// on every socket, then answer on `done`.
struct SocketHolder {
  pid_t pid = -1;
  int go = -1;
  int done = -1;
  bool start(size_t count) {
    int goPipe[2], donePipe[2];
    if (pipe(goPipe) != 0 || pipe(donePipe) != 0) return false;
    const std::string procs = lab().cgroup + "/cgroup.procs", ns = "/run/netns/" + lab().a;
    pid = fork();
    if (pid == 0) {
      enter(procs, ns);
      rlimit files{count + 64, count + 64};
      setrlimit(RLIMIT_NOFILE, &files);
      const sockaddr_in sink = addressOf("127.0.0.1", 9);
      std::vector<int> sockets(count);  // allocated before the loop; one allocation in the child
      for (size_t i = 0; i < count; ++i) {
        sockets[i] = socket(AF_INET, SOCK_DGRAM, 0);
        if (sockets[i] < 0 || connect(sockets[i], reinterpret_cast<const sockaddr*>(&sink), sizeof sink) != 0) _exit(126);
      }
      char c;
      while (read(goPipe[0], &c, 1) == 1) {
        for (int s : sockets) send(s, "d", 1, 0);
        if (write(donePipe[1], "d", 1) != 1) _exit(127);
      }
      _exit(0);
    }
    close(goPipe[0]);
    close(donePipe[1]);
    go = goPipe[1];
    done = donePipe[0];
    return true;
  }
  void sendRound() {
    char c = 'g';
    if (write(go, &c, 1) == 1 && read(done, &c, 1) == 1) return;
  }
  ~SocketHolder() {
    if (pid > 0) {
      close(go);
      close(done);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

void readCost(benchmark::State& state, bool active) {
  if (!lab().built) {
    state.SkipWithError("live capture lab unavailable (root, network namespaces and cgroup v2 needed)");
    return;
  }
  const size_t count = sizeFromEnv("YM_BENCH_CAPTURE_SOCKETS", 10000);
  auto source = attach();
  if (!source) return;
  SocketHolder holder;
  if (!holder.start(count)) {
    addFailure("the socket holder did not start");
    return;
  }
  holder.sendRound();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  source->read(capture::ReadKind::regular);  // the first read names every socket
  if (source->tracked() < count) addNote("only " + std::to_string(source->tracked()) + " sockets tracked");
  SideTime full, bare;
  uint64_t k = 0;
  // The baseline: the same read of a second source on a cgroup with no
  // processes, whose maps stay empty.
  const std::string emptyCgroup = lab().cgroup + "/idle";
  std::filesystem::create_directory(emptyCgroup);
  std::unique_ptr<capture::FlowSource> idle;
  {
    capture::SourceOptions options;
    options.cgroup = emptyCgroup;
    std::string whyNot;
    idle = capture::openEbpfSource(options, whyNot);
  }
  for (auto _ : state) {
    if (active) holder.sendRound();
    timePair(
        k++, full, [&] { benchmark::DoNotOptimize(source->read(capture::ReadKind::regular)); }, bare,
        [&] { benchmark::DoNotOptimize(idle->read(capture::ReadKind::regular)); });
  }
  const double msPerRead = k ? full.cpu * 1000 / static_cast<double>(k) : 0;
  const std::string label = std::string(active ? "active" : "idle") + " read with " + std::to_string(count) + " sockets";
  recordRatio({label, "-", "a read with none"}, 0, full, bare, k);
  // The goal is for open sockets, most of them idle in any one interval;
  // with bytes on every socket the figure is reported only.
  addNote(label + ": " + std::to_string(msPerRead) + " ms processor time per read" +
          (active ? " (reported)" : " (goal under 10 ms)"));
  if (!active && msPerRead >= 10) addFailure(label + " takes " + std::to_string(msPerRead) + " ms of processor time");
  idle.reset();
  rmdir(emptyCgroup.c_str());
}

size_t residentKiB() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// Sockets open and close all the time; one read every 200 ms. The resident
// size at a quarter of the run is compared with the end.
void memoryRun(benchmark::State& state) {
  if (!lab().built) {
    state.SkipWithError("live capture lab unavailable (root, network namespaces and cgroup v2 needed)");
    return;
  }
  const auto seconds = std::chrono::seconds(sizeFromEnv("YM_BENCH_CAPTURE_SECONDS", 600));
  for (auto _ : state) {
    auto source = attach();
    if (!source) return;
    const std::string procs = lab().cgroup + "/cgroup.procs", ns = "/run/netns/" + lab().a;
    const pid_t churn = fork();
    if (churn == 0) {
      enter(procs, ns);
      const sockaddr_in sink = addressOf("127.0.0.1", 9);
      for (;;) {
        for (int i = 0; i < 200; ++i) {
          const int s = socket(AF_INET, SOCK_DGRAM, 0);
          sendto(s, "c", 1, 0, reinterpret_cast<const sockaddr*>(&sink), sizeof sink);
          close(s);
        }
        usleep(10000);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    size_t quarter = 0;
    size_t peakTracked = 0;
    while (std::chrono::steady_clock::now() - start < seconds) {
      source->read(capture::ReadKind::regular);
      peakTracked = std::max(peakTracked, source->tracked());
      if (!quarter && std::chrono::steady_clock::now() - start >= seconds / 4) quarter = residentKiB();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const size_t end = residentKiB();
    kill(churn, SIGKILL);
    waitpid(churn, nullptr, 0);
    addNote("reader resident size over " + std::to_string(seconds.count()) + " s of churn: " + std::to_string(quarter) +
            " KiB at a quarter, " + std::to_string(end) + " KiB at the end; at most " + std::to_string(peakTracked) +
            " connections tracked");
    if (end > quarter + quarter / 10 + 1024) addFailure("the reader's memory grew while sockets opened and closed");
  }
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("pair/capture/vethTransfer", transferPair)
      ->Iterations(4)
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair/capture/shortConnections", connectionsPair)
      ->Iterations(4)
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair/capture/idleRead", [](benchmark::State& s) { readCost(s, false); })
      ->Iterations(20)
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair/capture/activeRead", [](benchmark::State& s) { readCost(s, true); })
      ->Iterations(20)
      ->Repetitions(repetitions())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("capture/memoryWhileSocketsChurn", memoryRun)->Iterations(1)->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace
}  // namespace ymbench
