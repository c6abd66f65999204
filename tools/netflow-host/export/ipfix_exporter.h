// The monitor's flow export: IPFIX messages to one collector, sent by a
// thread of its own from a bounded queue. Handing records over never
// waits for the network: what does not fit in the queue is dropped and
// counted, so a collector that is slow or gone costs the capture nothing.
//
// Over UDP the templates go with the first message and again every
// `templateRefresh` (RFC 7011 section 8.4); over TCP once per connection.
// A TCP connection that fails or is closed by the collector is made again
// after a pause that doubles from one second up to a minute; the records
// waiting meanwhile stay queued, within the bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/collector_link.h"
#include "export/ipfix_message.h"

namespace netflowhost {

struct IpfixSettings {
  std::string host;
  uint16_t port = 4739;  // IANA's port for IPFIX
  capture::LinkProtocol protocol = capture::LinkProtocol::udp;
  std::chrono::seconds templateRefresh{600};
  size_t queueRecords = 100000;
  uint32_t observationDomain = 1;
  std::chrono::milliseconds firstPause{1000};  // before the first reconnection
  std::chrono::milliseconds longestPause{60000};
};

struct IpfixCounts {
  uint64_t exported = 0;      // records in messages sent whole
  uint64_t dropped = 0;       // records the full queue turned away
  uint64_t messages = 0;      // messages sent whole
  uint64_t connections = 0;   // TCP connections made (UDP: 1 once open)
  uint64_t failures = 0;      // sends or connections that failed
  size_t queued = 0;          // records waiting now
};

class IpfixExporter {
 public:
  // Starts the sending thread; the first connection is made there.
  explicit IpfixExporter(IpfixSettings settings);
  // Sends what is queued for at most `finishWithin`, then stops.
  ~IpfixExporter();
  IpfixExporter(const IpfixExporter&) = delete;
  IpfixExporter& operator=(const IpfixExporter&) = delete;

  // Queues the records of one interval, as many as fit.
  void offer(std::vector<FlowRecord> records);

  IpfixCounts counts() const;
  // What went wrong last, "" while all is well.
  std::string lastProblem() const;

  void setFinishWithin(std::chrono::milliseconds wait) { finishWithin_ = wait; }

 private:
  void run();
  bool ensureLink(std::unique_lock<std::mutex>& lock);
  bool sendAll(const std::vector<std::string>& messages, size_t& sent);

  const IpfixSettings settings_;
  IpfixPacker packer_;
  std::unique_ptr<capture::CollectorLink> link_;  // the sending thread's
  std::chrono::steady_clock::time_point templatesSent_{};
  bool templatesDue_ = true;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FlowRecord> queue_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_{};
  std::chrono::milliseconds finishWithin_{2000};
  IpfixCounts counts_;
  std::string problem_;
  std::thread thread_;
};

}  // namespace netflowhost
