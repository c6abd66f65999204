// A small lab for the live-capture tests: two network namespaces of the
// test's own joined by a veth pair (documentation addresses only), a child
// cgroup holding only the test's programs, and the monitor in a process of
// its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ymtest {

inline constexpr char kClientV4[] = "198.51.100.1";
inline constexpr char kServerV4[] = "198.51.100.2";
inline constexpr char kClientV6[] = "2001:db8::1";
inline constexpr char kServerV6[] = "2001:db8::2";

std::string trafficProgram();

struct Program {
  pid_t pid = -1;
  int out = -1;        // its standard output
  std::string output;  // what it printed after "ready", read by finish
};

// How to start a monitor: which program, as which account (by default
// this test's, root), for which home (by default the lab's).
struct MonitorRun {
  std::string program;
  std::optional<uint32_t> uid;
  std::filesystem::path home;
  std::vector<std::string> extra;
};

// What a program run by runAs printed, and its exit code (-1 when it had
// to be killed after the time given).
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `words` as the account `uid` (its own group, no others), with the
// working folder "/"; waits at most `timeoutMs`.
ProgramRun runAs(uint32_t uid, const std::vector<std::string>& words, int timeoutMs = 30000);

// A uid that no account entry and no process has, for a throwaway owner.
uint32_t unusedUid();

class CaptureLab {
 public:
  // Empty when the lab stands; else why it cannot (the test then skips).
  std::string build();
  ~CaptureLab();

  const std::string& cgroup() const { return cgroup_; }
  const std::filesystem::path& home() const { return home_; }
  // Starts the traffic program (or a copy of it, `executable`) in the
  // namespace ("client" or "server") and the lab's cgroup; waits for its
  // "ready" line.
  Program start(const std::string& side, const std::vector<std::string>& arguments,
                const std::string& executable = trafficProgram());
  // Starts any program in the namespace, in the lab's cgroup when
  // `watched` (else in this test's), without waiting for anything; its
  // standard input is empty. finish() ends it as it ends the others.
  Program launch(const std::string& side, const std::vector<std::string>& words, bool watched);
  // The namespace of "client" or "server", for `ip -n`.
  const std::string& namespaceOf(const std::string& side) const { return namespaces_.at(side == "client" ? 0 : 1); }

  // Moves a started program to this test's own cgroup: what it opened
  // before stays the lab's (and counted), but the lab no longer lists it.
  bool moveOut(const Program& program);
  // Its exit code (-1 when it had to be killed after `timeoutMs`).
  int finish(Program& program, int timeoutMs = 15000);

  // A text of the lab's own for names that must not clash with another
  // run's (derived from the pid).
  const std::string& suffix() const { return suffix_; }

  // The monitor, on the lab's cgroup; waits until it records.
  void startMonitor(const std::vector<std::string>& extra = {});
  void startMonitor(const MonitorRun& run);
  // SIGTERM, then its exit code (that of its own end when it ended).
  int stopMonitor();
  // What the monitor wrote to its standard error.
  std::string monitorNotes() const;
  // The base library's log of the session, for failure messages.
  std::string productLog() const;
  // A table's rows for the lab's user, through `netflow-host dump`.
  nlohmann::json rows(const std::string& table) const;
  nlohmann::json rows(const std::string& table, const std::filesystem::path& home) const;

 private:
  bool run(const std::string& command);
  std::string suffix_;
  std::string cgroup_;
  std::vector<std::string> namespaces_;
  std::filesystem::path home_;
  std::vector<pid_t> programs_;
  pid_t monitor_ = -1;
  int ended_ = -1;  // exit code of a monitor that ended on its own
};

}  // namespace ymtest
