/*
 * Moves flow records from callers to a collector through a queue and one sending thread. offer
 * only appends under the mutex and wakes the thread; run takes a batch, packs and sends it with
 * the mutex released, then takes the mutex again to settle the counts and put unsent records back
 * at the front. A failed send drops the link, and ensureLink opens the next one with a restarted
 * packer session and templates due. The link, packer and template state belong to the sending
 * thread, while the queue, counts and problem text are shared under the mutex.
 */
#include "export/ipfix_exporter.h"

#include <algorithm>

#include "ym/clock.h"

namespace netflowhost {

namespace {

using Clock = std::chrono::steady_clock;

// Records taken from the queue for one round of messages.
constexpr size_t kBatchRecords = 2000;
constexpr auto kSendTimeout = std::chrono::seconds(5);
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A datagram that crosses a path of 1500 bytes without fragments.
constexpr size_t kDatagramBytes = 1400;
// The largest length that a message header's 16-bit field can hold.
constexpr size_t kStreamMessageBytes = 65535;

// The sequence number in a message's header.
uint32_t sequenceOf(const std::string& message) {
  // Bytes 8 to 11 follow version, length and export time, high byte first: 00 00 01 2C is 300. The
  // cast keeps a byte above 7F from being sign-extended.
  uint32_t value = 0;
  for (size_t i = 8; i < 12; ++i) value = value << 8 | static_cast<unsigned char>(message[i]);
  return value;
}

}  // namespace

IpfixExporter::IpfixExporter(IpfixSettings settings)
    : settings_(std::move(settings)),
      packer_(settings_.observationDomain,
              settings_.protocol == capture::LinkProtocol::udp ? kDatagramBytes : kStreamMessageBytes) {
  // Started in the body, when all members the thread uses have been built.
  thread_ = std::thread([this] { run(); });
}

IpfixExporter::~IpfixExporter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopBy_ = Clock::now() + finishWithin_;
  }
  wake_.notify_all();
  thread_.join();
}

void IpfixExporter::offer(std::vector<FlowRecord> records) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The inner minimum matters because records put back after a failed send can take the queue
    // over its bound; a plain subtraction would then wrap to a huge room. With 99,500 of 100,000
    // places taken, an offer of 800 queues the first 500 and drops 300.
    const size_t room = settings_.queueRecords - std::min(settings_.queueRecords, queue_.size());
    const size_t taken = std::min(room, records.size());
    for (size_t i = 0; i < taken; ++i) queue_.push_back(std::move(records[i]));
    counts_.dropped += records.size() - taken;
  }
  wake_.notify_one();
}

IpfixCounts IpfixExporter::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  IpfixCounts counts = counts_;
  counts.queued = queue_.size();
  return counts;
}

std::string IpfixExporter::lastProblem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

// Opens the link when there is none, pausing between attempts; the lock
// is let go while connecting and pausing. False when stopping came first.
bool IpfixExporter::ensureLink(std::unique_lock<std::mutex>& lock) {
  // Local to the call, so each lost link begins again at the first pause. With the defaults the
  // pauses run 1, 2, 4, 8, 16, 32 and then 60 seconds.
  auto pause = settings_.firstPause;
  while (!link_) {
    if (stopping_ && Clock::now() >= stopBy_) return false;
    lock.unlock();
    std::string whyNot;
    auto link = capture::openCollectorLink(settings_.host, settings_.port, settings_.protocol, kConnectTimeout, whyNot);
    lock.lock();
    if (link) {
      link_ = std::move(link);
      ++counts_.connections;
      packer_.restartSession();
      templatesDue_ = true;
      problem_.clear();
      return true;
    }
    ++counts_.failures;
    problem_ = "cannot reach the collector " + settings_.host + " port " + std::to_string(settings_.port) + ": " +
               whyNot;
    const Clock::time_point until = std::min(Clock::now() + pause, stopping_ ? stopBy_ : Clock::time_point::max());
    // The condition ignores the queue, so records offered meanwhile do not cut the pause short.
    wake_.wait_until(lock, until, [&] { return stopping_ && Clock::now() >= stopBy_; });
    pause = std::min(pause * 2, settings_.longestPause);
  }
  return true;
}

// On failure `sent` is the index of the message that did not go, which run uses to find the first
// record to send again.
bool IpfixExporter::sendAll(const std::vector<std::string>& messages, size_t& sent) {
  for (; sent < messages.size(); ++sent) {
    if (!link_->send(messages[sent], kSendTimeout)) return false;
  }
  return true;
}

void IpfixExporter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<FlowRecord> batch;
  for (;;) {
    const bool udp = settings_.protocol == capture::LinkProtocol::udp;
    const Clock::time_point refreshAt = templatesSent_ + settings_.templateRefresh;
    // Without a link there is no template refresh to wait for, so an idle exporter connects only
    // once a record is queued or it is stopping.
    const auto due = [&] { return !queue_.empty() || stopping_ || (udp && link_ && Clock::now() >= refreshAt); };
    if (udp && link_) {
      wake_.wait_until(lock, refreshAt, due);
    } else {
      wake_.wait(lock, due);
    }
    if (queue_.empty() && stopping_) return;
    if (!ensureLink(lock)) return;
    if (udp && Clock::now() >= templatesSent_ + settings_.templateRefresh) templatesDue_ = true;
    batch.clear();
    while (!queue_.empty() && batch.size() < kBatchRecords) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    const bool withTemplates = templatesDue_;
    lock.unlock();
    const uint32_t now = static_cast<uint32_t>(ym::nowMs() / 1000);
    // Read before pack advances it; the difference to a later message's header gives the number of
    // records packed before that message.
    const uint32_t sequenceBefore = packer_.sequence();
    const std::vector<std::string> messages = packer_.pack(batch, withTemplates, now);
    size_t sent = 0;
    const bool whole = sendAll(messages, sent);
    lock.lock();
    // The templates travel in the first message, so one message sent is enough to have delivered
    // them.
    if (withTemplates && sent > 0) {
      templatesDue_ = false;
      templatesSent_ = Clock::now();
    }
    // Records of the messages that went whole; the rest go again, in order,
    // over the next connection.
    size_t delivered = batch.size();
    if (!whole) {
      // Each message's header numbers the records before it.
      delivered = std::min<size_t>(batch.size(), sequenceOf(messages[sent]) - sequenceBefore);
    }
    counts_.exported += delivered;
    counts_.messages += sent;
    if (!whole) {
      ++counts_.failures;
      problem_ = "sending to the collector " + settings_.host + " port " + std::to_string(settings_.port) +
                 " failed: " + link_->lastError();
      link_.reset();
      // Pushed from last to first, so the oldest record ends up in front, ahead of anything
      // offered while sending.
      for (size_t i = batch.size(); i > delivered; --i) queue_.push_front(std::move(batch[i - 1]));
      // Records put back may push the queue past its bound by one batch.
    }
  }
}

}  // namespace netflowhost
