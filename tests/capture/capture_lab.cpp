/*
 * Builds two network namespaces joined by a veth pair and a cgroup to watch, runs traffic programs
 * and the monitor against them, and reads back what was recorded. `build` must succeed first,
 * since the other lab methods use the names and the home folder it leaves in the members. Programs
 * stay in `programs_` until `finish` reaps them, and the monitor in `monitor_` until its end is
 * seen; the destructor ends whatever is left before it removes namespaces, cgroup and folder. The
 * monitor is observed from outside: by its stderr file, its exit code and the output of the `dump`
 * command.
 */
#include "capture_lab.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "capture/flow_source.h"

namespace ymtest {

namespace fs = std::filesystem;

std::string trafficProgram() { return CAPTURE_TRAFFIC_PROGRAM; }

// Only exit status 0 counts as success, so a missing tool and a failing command look the same to
// the caller.
bool CaptureLab::run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns an empty string on success, otherwise the reason, which the fixture uses to skip the
// test. What was made before a failure stays in the members for the destructor to remove.
std::string CaptureLab::build() {
  if (geteuid() != 0) return "needs root (network namespaces, cgroups and BPF)";
  const auto root = capture::cgroupV2Root();
  if (!root) return "no cgroup v2 hierarchy mounted";
  static int counter = 0;
  // The pid tells concurrent runs apart, the counter the labs of one process. The modulo keeps
  // names short, as in "va12345x0", because Linux allows an interface name 15 characters.
  suffix_ = std::to_string(getpid() % 100000) + "x" + std::to_string(counter++);
  cgroup_ = *root + "/netflow-test-" + suffix_;
  std::error_code error;
  if (!fs::create_directory(cgroup_, error)) return "cannot create the cgroup " + cgroup_;
  const std::string a = "nfa" + suffix_, b = "nfb" + suffix_;
  if (!run("ip netns add " + a)) return "cannot create network namespaces (ip netns add)";
  // Recorded as soon as it exists, so that a later failure still gets it deleted. The order
  // matters too: `start` takes index 0 as the client's side and 1 as the server's.
  namespaces_.push_back(a);
  if (!run("ip netns add " + b)) return "cannot create network namespaces";
  namespaces_.push_back(b);
  const std::string va = "va" + suffix_, vb = "vb" + suffix_;
  // Each end is created directly inside its namespace. `nodad` skips duplicate address detection,
  // during which a new IPv6 address could not yet be bound.
  const bool ok = run("ip link add " + va + " netns " + a + " type veth peer name " + vb + " netns " + b) &&
                  run("ip -n " + a + " addr add " + kClientV4 + "/24 dev " + va) &&
                  run("ip -n " + b + " addr add " + kServerV4 + "/24 dev " + vb) &&
                  run("ip -n " + a + " addr add " + kClientV6 + "/64 dev " + va + " nodad") &&
                  run("ip -n " + b + " addr add " + kServerV6 + "/64 dev " + vb + " nodad") &&
                  run("ip -n " + a + " link set " + va + " up") && run("ip -n " + b + " link set " + vb + " up");
  if (!ok) return "cannot join the namespaces with a veth pair";
  char pattern[] = "/tmp/netflow-capture-XXXXXX";
  if (!mkdtemp(pattern)) return "no temporary folder";
  home_ = pattern;
  return "";
}

CaptureLab::~CaptureLab() {
  if (monitor_ > 0) stopMonitor();
  for (pid_t pid : programs_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (const std::string& ns : namespaces_) run("ip netns del " + ns);
  if (!cgroup_.empty()) {
    // A cgroup can be removed only once no process is left in it, and that may lag behind the
    // kill; rmdir is retried for about 5 s.
    for (int i = 0; i < 50 && rmdir(cgroup_.c_str()) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::error_code error;
  if (!home_.empty()) fs::remove_all(home_, error);
}

// Runs a program on one side, inside the watched cgroup, and returns once it has printed its ready
// line. If that does not come, the program is returned all the same and its exit code from
// `finish` tells the rest.
Program CaptureLab::start(const std::string& side, const std::vector<std::string>& arguments,
                          const std::string& executable) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const std::string ns = namespaces_.at(side == "client" ? 0 : 1);
  std::vector<std::string> words{"ip", "netns", "exec", ns, executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string procs = cgroup_ + "/cgroup.procs";
  const pid_t pid = fork();
  if (pid == 0) {
    const int file = open(procs.c_str(), O_WRONLY);
    // Writing "0" moves the writing process itself. It happens before the exec, so every socket
    // the program opens is created inside the watched cgroup.
    if (file < 0 || write(file, "0", 1) != 1) _exit(126);
    close(file);
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Exec keeps the pid, so the one returned by fork is the one to signal, to wait for and to
    // compare with recorded rows.
    execvp("ip", argv.data());
    _exit(127);
  }
  // Without this the parent would hold a write end itself and never read an end of file.
  close(pipeEnds[1]);
  programs_.push_back(pid);
  Program program;
  program.pid = pid;
  program.out = pipeEnds[0];
  // Its "ready" line, within 10 s.
  std::string seen;
  pollfd wait{program.out, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&wait, 1, 100) <= 0) continue;
    char c;
    // One byte at a time, so that nothing after the ready line is taken: `finish` must find the
    // rest, such as "received 1000003", whole in the pipe.
    if (read(program.out, &c, 1) != 1) break;
    seen += c;
  }
  return program;
}

// Unlike `start`, takes the whole command, waits for no ready line and gives it an empty standard
// input. With `watched` false the program stays in the test's own cgroup.
Program CaptureLab::launch(const std::string& side, const std::vector<std::string>& arguments, bool watched) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  std::vector<std::string> words{"ip", "netns", "exec", namespaceOf(side)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string procs = cgroup_ + "/cgroup.procs";
  const pid_t pid = fork();
  if (pid == 0) {
    if (watched) {
      const int file = open(procs.c_str(), O_WRONLY);
      if (file < 0 || write(file, "0", 1) != 1) _exit(126);
      close(file);
    }
    const int empty = open("/dev/null", O_RDONLY);
    dup2(empty, STDIN_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp("ip", argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  programs_.push_back(pid);
  Program program;
  program.pid = pid;
  program.out = pipeEnds[0];
  return program;
}

bool CaptureLab::moveOut(const Program& program) {
  // "0::/PATH" names this process's cgroup in the v2 hierarchy.
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  const auto root = capture::cgroupV2Root();
  while (root && std::getline(self, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    std::ofstream procs(*root + line.substr(3) + "/cgroup.procs");
    // The kernel moves the process during the write, so the flush makes a refusal show in the
    // stream's state before it is returned.
    procs << program.pid << std::flush;
    return static_cast<bool>(procs);
  }
  return false;
}

// Gives the exit code, or -1 for a program ended by a signal or killed at the timeout. Output is
// read only after the end, so it has to fit into the pipe's buffer.
int CaptureLab::finish(Program& program, int timeoutMs) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (waitpid(program.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(program.pid, SIGKILL);
      waitpid(program.pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A reaped pid may be given to another process; left in the list, it would be killed by the
  // destructor.
  for (auto it = programs_.begin(); it != programs_.end(); ++it) {
    if (*it == program.pid) {
      programs_.erase(it);
      break;
    }
  }
  if (program.out >= 0) {
    // The program has ended: its output ends too.
    char buffer[256];
    for (ssize_t n; (n = read(program.out, buffer, sizeof buffer)) > 0;) program.output.append(buffer, n);
    close(program.out);
  }
  program.out = -1;
  return status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void CaptureLab::startMonitor(const std::vector<std::string>& extra) {
  MonitorRun run;
  run.extra = extra;
  startMonitor(run);
}

void CaptureLab::startMonitor(const MonitorRun& run) {
  const std::string program = run.program.empty() ? std::string(NETFLOW_HOST_PROGRAM) : run.program;
  const fs::path home = run.home.empty() ? home_ : run.home;
  // Rows are due every 200 ms; the tests' pause of 800 ms before reading covers four such
  // intervals.
  std::vector<std::string> words{program, "monitor", "--home", home.string(), "--user", "u1",
                                 "--cgroup", cgroup_, "--interval-ms", "200"};
  words.insert(words.end(), run.extra.begin(), run.extra.end());
  // Always in the lab's own folder, even when the run has another home, because `monitorNotes`
  // looks there.
  const std::string notes = (home_ / "monitor.err").string();
  ended_ = -1;
  std::error_code gone;
  fs::remove(notes, gone);  // what the last monitor said is not this one's
  monitor_ = fork();
  if (monitor_ == 0) {
    // Opened before the user changes, so the monitor's user needs no right to write here.
    const int err = open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open("/dev/null", O_WRONLY);
    dup2(err, STDERR_FILENO);
    dup2(out, STDOUT_FILENO);
    // Groups first and the user last: once uid 0 is given up, the process may no longer change its
    // groups.
    if (run.uid && (setgroups(0, nullptr) != 0 || setresgid(*run.uid, *run.uid, *run.uid) != 0 ||
                    setresuid(*run.uid, *run.uid, *run.uid) != 0)) {
      _exit(126);
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (monitorNotes().find("monitor: recording") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The monitor ended before it recorded. Its exit code is kept in `ended_` for the next
    // `stopMonitor`, which then has nothing to signal.
    if (waitpid(monitor_, &status, WNOHANG) == monitor_) {
      monitor_ = -1;
      ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int CaptureLab::stopMonitor() {
  if (monitor_ <= 0) return ended_;
  // If the monitor has already ended by itself, as after `--seconds 1`, the signal has no effect
  // and waitpid still yields its exit code.
  kill(monitor_, SIGTERM);
  int status = 0;
  waitpid(monitor_, &status, 0);
  monitor_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives an empty string while the file does not exist yet, which lets `startMonitor` poll from the
// moment of the fork.
std::string CaptureLab::monitorNotes() const {
  std::ifstream in(home_ / "monitor.err");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string CaptureLab::productLog() const {
  std::ifstream in(home_ / "product.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

nlohmann::json CaptureLab::rows(const std::string& table) const { return rows(table, home_); }

nlohmann::json CaptureLab::rows(const std::string& table, const fs::path& home) const {
  const std::string command = std::string(NETFLOW_HOST_PROGRAM) + " dump --home " + home.string() + " --user u1 " + table;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return nlohmann::json();
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  // Exceptions are off: text that is not JSON gives a discarded value, so callers test `is_array`
  // before they rely on the rows.
  return nlohmann::json::parse(text, nullptr, false);
}

ProgramRun runAs(uint32_t uid, const std::vector<std::string>& words, int timeoutMs) {
  ProgramRun result;
  int out[2], err[2];
  if (pipe(out) != 0) return result;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    // The working directory is left as well, since the new user may have no access to the one
    // inherited.
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0 ||
        chdir("/") != 0) {
      _exit(126);
    }
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Both pipes are watched together; reading one to its end first could block a child that has
  // filled the other.
  pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(ends, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || !(ends[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(ends[i].fd);
        // poll ignores a negative descriptor, so a finished stream drops out while the other goes
        // on.
        ends[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& end : ends) {
    if (end.fd >= 0) close(end.fd);
  }
  int status = 0;
  // A stream still open here means the deadline passed: the child is killed and the result is -1,
  // with the output so far kept.
  if (open > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  result.exitCode = open > 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return result;
}

uint32_t unusedUid() {
  // Above the ranges account tools hand out, varied by pid so that two
  // runs at once take different ones.
  for (uint32_t uid = 61000 + static_cast<uint32_t>(getpid() % 2000); uid < 65000; uid += 7) {
    if (getpwuid(uid)) continue;
    bool running = false;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end && !running; it.increment(error)) {
      struct stat info {};
      // The owner of a numbered /proc entry is the user of that process. One that ends during the
      // scan fails stat and does not count.
      running = stat(it->path().c_str(), &info) == 0 && info.st_uid == uid && std::isdigit(it->path().filename().string()[0]);
    }
    if (!running) return uid;
  }
  return 65000;
}

}  // namespace ymtest
