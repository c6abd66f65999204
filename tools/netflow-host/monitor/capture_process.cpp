// The capture's process of `monitor` (capture_process.h): the capture
// source, and each of its reads sent to the recording process.
#include "monitor/capture_process.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "capture/capture_channel.h"
#include "capture/flow_source.h"
#include "failure.h"

namespace netflowhost {

namespace {

std::unique_ptr<capture::FlowSource> openSource(const CommandLine& line, std::ostream& notes) {
  capture::SourceOptions options;
  if (auto cgroup = line.value("--cgroup")) options.cgroup = *cgroup;
  const std::string forced = line.value("--source").value_or("");
  if (!forced.empty() && forced != "ebpf" && forced != "sockdiag") {
    throw UsageError("monitor: --source must be ebpf or sockdiag");
  }
  std::string whyNot;
  if (forced != "sockdiag") {
    if (auto source = capture::openEbpfSource(options, whyNot)) return source;
    if (forced == "ebpf") throw RunError("monitor: eBPF capture unavailable: " + whyNot);
    notes << "monitor: eBPF capture unavailable (" << whyNot << "); falling back to socket polling\n";
  }
  std::string fallbackWhyNot;
  auto source = capture::openSockDiagSource(options, fallbackWhyNot);
  if (!source) throw RunError("monitor: no capture source: " + fallbackWhyNot);
  if (!source->limits().empty()) notes << "monitor: " << source->limits() << "\n";
  return source;
}

// The first message: which source captures, and why some bytes will have
// no owner (also said here, where the capture's limits are known).
capture::CaptureMessage startedMessage(const capture::FlowSource& source, std::ostream& notes) {
  capture::CaptureMessage started;
  started.kind = capture::CaptureMessage::Kind::started;
  started.source = source.kind();
  started.unattributedReason = source.attributionLimits();
  if (!started.unattributedReason.empty()) {
    notes << "monitor: bytes of connections without an owner are left out and counted at the end: "
          << started.unattributedReason << "\n";
  }
  return started;
}

}  // namespace

int captureForOwner(const CommandLine& line, const MonitorOptions& options, capture::StopSignals& stopSignals,
                    const capture::Split& split) {
  std::ostream& notes = std::cerr;
  std::unique_ptr<capture::FlowSource> source;
  try {
    for (const std::string& missing : capture::missingPrivileges()) notes << "monitor: " << missing << "\n";
    source = openSource(line, notes);
  } catch (...) {
    // The recording process ends without touching the home.
    capture::closeChannel(split.channel);
    capture::waitForChild(split.child);
    throw;
  }
  bool listening = capture::sendMessage(split.channel, startedMessage(*source, notes));
  const auto begun = std::chrono::steady_clock::now();
  bool stopping = false;
  while (listening) {
    capture::CaptureMessage read;
    read.kind = stopping ? capture::CaptureMessage::Kind::lastRead : capture::CaptureMessage::Kind::read;
    read.deltas = source->read(stopping ? capture::ReadKind::last : capture::ReadKind::regular);
    read.tracked = source->tracked();
    read.prefixes = source->takePrefixes();
    read.prefixesLost = source->prefixesLost();
    // The recording process has ended (it said why): so does the capture.
    listening = capture::sendMessage(split.channel, read);
    if (stopping) break;
    // Wait for the next tick or a stop signal; a stop makes one last read.
    auto wait = std::chrono::milliseconds(options.intervalMs);
    if (options.seconds) {
      const auto left = begun + std::chrono::seconds(*options.seconds) - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds(0)) {
        stopping = true;
        continue;
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
    if (stopSignals.wait(wait)) stopping = true;
  }
  capture::closeChannel(split.channel);
  const int code = capture::waitForChild(split.child);
  source.reset();
  return code;
}

}  // namespace netflowhost
