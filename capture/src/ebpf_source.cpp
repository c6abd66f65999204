// The BPF source: programs on a cgroup count, user space reads the maps
// once a tick and names the owners.
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <thread>

#include "flow_count.skel.h"
#include "flow_ledger.h"
#include "flow_maps.h"
#include "privileges.h"
#include "socket_owner.h"

namespace capture {

namespace {

int64_t utcNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What is known of one socket's owner.
struct Owner {
  uint32_t pid = 0;
  std::string executable;
  std::string command;
  uint8_t looks = 0;  // how often the record, the socket table and /proc were asked
  uint64_t tick = 0;    // the read during which it was learnt
};

class EbpfSource final : public FlowSource {
 public:
  EbpfSource(flow_count* skeleton, int cgroupFd, std::string cgroup)
      : skeleton_(skeleton), cgroupFd_(cgroupFd), cgroup_(std::move(cgroup)) {}

  ~EbpfSource() override {
    stopping_ = true;
    if (resolver_.joinable()) resolver_.join();
    if (ring_) ring_buffer__free(ring_);
    for (bpf_link* link : links_) bpf_link__destroy(link);
    flow_count__destroy(skeleton_);
    close(cgroupFd_);
  }

  bool attach(std::string& whyNot) {
    bpf_program* programs[] = {skeleton_->progs.note_creation, skeleton_->progs.note_release,
                               skeleton_->progs.count_egress, skeleton_->progs.count_ingress};
    for (bpf_program* program : programs) {
      bpf_link* link = bpf_program__attach_cgroup(program, cgroupFd_);
      if (!link) {
        whyNot = std::string("attaching ") + bpf_program__name(program) + " to " + cgroup_ + " failed: " +
                 std::strerror(errno);
        return false;
      }
      links_.push_back(link);
    }
    ring_ = ring_buffer__new(bpf_map__fd(skeleton_->maps.events), &EbpfSource::onEvent, this, nullptr);
    if (!ring_) {
      whyNot = std::string("opening the creation ring failed: ") + std::strerror(errno);
      return false;
    }
    if (ring_buffer__add(ring_, bpf_map__fd(skeleton_->maps.prefixes), &EbpfSource::onPrefix, this) != 0) {
      whyNot = std::string("opening the prefix ring failed: ") + std::strerror(errno);
      return false;
    }
    resolver_ = std::thread([this] {
      // Waits in the kernel; wakes at least every 200 ms to see the stop.
      // The prefix ring wakes nobody until a quarter of it waits: what it
      // holds is taken at every wake.
      while (!stopping_) {
        ring_buffer__poll(ring_, 200);
        ring_buffer__consume(ring_);
      }
    });
    return true;
  }

  std::string attributionLimits() const override { return ownerLimits(); }
  SourceKind kind() const override { return SourceKind::ebpf; }
  std::string limits() const override { return ""; }
  size_t tracked() const override { return ledger_.size(); }

  std::vector<PayloadPrefix> takePrefixes() override {
    std::deque<PayloadPrefix> taken;
    {
      std::lock_guard<std::mutex> lock(prefixMutex_);
      taken.swap(prefixes_);
      pendingPrefixBytes_ = 0;
    }
    const int64_t now = utcNowMs();
    std::vector<PayloadPrefix> out;
    out.reserve(taken.size());
    for (PayloadPrefix& prefix : taken) {
      const Owner who = ownerOf(prefix.end);
      prefix.pid = who.pid;
      prefix.executable = who.executable;
      prefix.command = who.command;
      prefix.seenMs = now;
      out.push_back(std::move(prefix));
    }
    return out;
  }

  uint64_t prefixesLost() const override {
    // One count per processor in the kernel's map.
    const int processors = libbpf_num_possible_cpus();
    uint64_t lost = prefixesDropped_.load();
    if (processors <= 0) return lost;
    std::vector<uint64_t> counts(static_cast<size_t>(processors));
    const uint32_t zero = 0;
    if (bpf_map_lookup_elem(bpf_map__fd(skeleton_->maps.prefixes_lost), &zero, counts.data()) == 0) {
      for (const uint64_t count : counts) lost += count;
    }
    return lost;
  }

  std::vector<FlowDelta> read(ReadKind kind) override {
    const int64_t now = utcNowMs();
    const uint64_t tick = ++tick_;
    const auto flows = readFlows();
    // Sockets released so far, and how many reads ago.
    std::unordered_map<uint64_t, uint32_t> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [cookie, reads] : closed_) ++reads;
      closed = closed_;
    }
    std::vector<FlowDelta> deltas;
    std::vector<FlowEnd> finished;
    std::unordered_set<uint64_t> closedButBusy;
    for (const auto& [end, bytes] : flows) {
      const FlowLedger::Change change =
          ledger_.update(end, {bytes.sent, bytes.received, bytes.sent_packets, bytes.received_packets}, now, tick);
      const auto gone = closed.find(end.cookie);
      if (change.sent == 0 && change.received == 0) {
        // Released, then a whole read without bytes: the rest of a send
        // queue has drained; the entry and its totals can go.
        if (gone != closed.end() && gone->second >= 2) finished.push_back(end);
        else if (gone != closed.end()) closedButBusy.insert(end.cookie);
        continue;
      }
      if (gone != closed.end()) closedButBusy.insert(end.cookie);
      FlowDelta delta;
      delta.end = end;
      delta.sent = change.sent;
      delta.received = change.received;
      delta.sentPackets = change.sentPackets;
      delta.receivedPackets = change.receivedPackets;
      delta.firstSeenMs = change.firstSeenMs;
      const Owner who = ownerOf(end);
      if (who.executable.empty() && who.command.empty() && who.looks < kLooks && kind != ReadKind::last) {
        // Nobody to name yet (the socket's holder may have just ended; its
        // release names it): the bytes wait in the ledger for the next read.
        ledger_.giveBack(end, change);
        continue;
      }
      delta.pid = who.pid;
      delta.executable = who.executable;
      delta.command = who.command;
      deltas.push_back(std::move(delta));
    }
    const int flowsFd = bpf_map__fd(skeleton_->maps.flows);
    for (const FlowEnd& end : finished) {
      flow_key key = toKey(end);
      bpf_map_delete_elem(flowsFd, &key);
      ledger_.forget(end);
    }
    // Released sockets with nothing left to read, and what was kept of them.
    const int ownersFd = bpf_map__fd(skeleton_->maps.owners);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [cookie, reads] : closed) {
        if (reads < 2 || closedButBusy.count(cookie)) continue;
        bpf_map_delete_elem(ownersFd, &cookie);
        known_.erase(cookie);
        closed_.erase(cookie);
      }
    }
    if (tick % kSweepEvery == 0) sweep(tick);
    return deltas;
  }

 private:
  static int onEvent(void* context, void* data, size_t size) {
    if (size < sizeof(flow_event)) return 0;
    auto* self = static_cast<EbpfSource*>(context);
    flow_event event;
    std::memcpy(&event, data, sizeof event);
    const std::string executable = executableOf(event.pid);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (event.kind == FLOW_EVENT_RELEASED) self->closed_.emplace(event.cookie, 0);
    Owner& slot = self->known_[event.cookie];
    slot.tick = self->tick_.load();
    if (slot.pid != 0) return 0;  // known already, from the creation or the socket table
    slot.pid = event.pid;
    if (!executable.empty()) {
      self->lastExecutable_[event.pid] = executable;
      slot.executable = executable;
    } else if (auto it = self->lastExecutable_.find(event.pid); it != self->lastExecutable_.end()) {
      slot.executable = it->second;
    }
    return 0;
  }

  // On the ring's thread: keeps the prefix for the next takePrefixes, the
  // oldest going first when too many wait.
  static int onPrefix(void* context, void* data, size_t size) {
    constexpr size_t head = offsetof(name_prefix, data);
    if (size < head) return 0;
    auto* self = static_cast<EbpfSource*>(context);
    name_prefix record;
    std::memcpy(&record, data, head);
    const size_t length = std::min<size_t>({record.length, size - head, sizeof record.data});
    PayloadPrefix prefix;
    prefix.end = fromKey(record.key);
    prefix.kind = record.kind == NAME_PREFIX_DNS ? PayloadPrefix::Kind::dns : PayloadPrefix::Kind::outgoing;
    prefix.offset = record.offset;
    prefix.bytes.assign(static_cast<const char*>(data) + head, length);
    std::lock_guard<std::mutex> lock(self->prefixMutex_);
    self->pendingPrefixBytes_ += length;
    self->prefixes_.push_back(std::move(prefix));
    while (self->pendingPrefixBytes_ > kMaxPendingPrefixBytes && !self->prefixes_.empty()) {
      self->pendingPrefixBytes_ -= self->prefixes_.front().bytes.size();
      self->prefixes_.pop_front();
      ++self->prefixesDropped_;
    }
    return 0;
  }

  static flow_key toKey(const FlowEnd& end) {
    flow_key key{};
    key.cookie = end.cookie;
    std::memcpy(key.remote, end.remote.data(), 16);
    std::memcpy(key.local, end.local.data(), 16);
    key.remote_port = end.remotePort;
    key.local_port = end.localPort;
    key.family = end.family;
    key.protocol = end.protocol;
    return key;
  }

  static FlowEnd fromKey(const flow_key& key) {
    FlowEnd end;
    end.cookie = key.cookie;
    std::memcpy(end.remote.data(), key.remote, 16);
    std::memcpy(end.local.data(), key.local, 16);
    end.remotePort = key.remote_port;
    end.localPort = key.local_port;
    end.family = key.family;
    end.protocol = key.protocol;
    return end;
  }

  // Reads a whole hash map, in batches where the kernel offers them.
  template <typename Key, typename Value, typename Visit>
  static void readMap(int fd, Visit visit) {
    constexpr uint32_t kBatch = 4096;
    std::vector<Key> keys(kBatch);
    std::vector<Value> values(kBatch);
    uint64_t token = 0;
    bool first = true;
    for (;;) {
      uint32_t count = kBatch;
      const int result = bpf_map_lookup_batch(fd, first ? nullptr : &token, &token, keys.data(), values.data(),
                                              &count, nullptr);
      const int error = result < 0 ? errno : 0;
      if (result < 0 && error != ENOENT) {
        if (!first) return;
        // No batch operations: one key after another.
        Key key{};
        Key next{};
        Value value{};
        const Key* at = nullptr;
        while (bpf_map_get_next_key(fd, at, &next) == 0) {
          if (bpf_map_lookup_elem(fd, &next, &value) == 0) visit(next, value);
          key = next;
          at = &key;
        }
        return;
      }
      for (uint32_t i = 0; i < count; ++i) visit(keys[i], values[i]);
      if (error == ENOENT) return;
      first = false;
    }
  }

  std::vector<std::pair<FlowEnd, flow_bytes>> readFlows() {
    std::vector<std::pair<FlowEnd, flow_bytes>> flows;
    flows.reserve(lastFlows_ + 64);
    readMap<flow_key, flow_bytes>(bpf_map__fd(skeleton_->maps.flows), [&](const flow_key& key, const flow_bytes& bytes) {
      flows.emplace_back(fromKey(key), bytes);
    });
    lastFlows_ = flows.size();
    return flows;
  }

  // The owner of a counted socket: from the creation event, else the
  // record the programs keep, else the socket table and the processes'
  // open files (each once per socket).
  Owner ownerOf(const FlowEnd& end) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto [slot, fresh] = known_.try_emplace(end.cookie);
    if (fresh) slot->second.tick = tick_.load();
    const Owner& seen = slot->second;
    // Resolved before, or asked often enough: the usual case, with nothing to ask.
    if (!seen.executable.empty() || seen.looks >= kLooks) return seen;
    Owner owner = seen;
    lock.unlock();
    ++owner.looks;
    if (owner.pid == 0 || owner.command.empty()) {
      flow_owner record{};
      if (bpf_map_lookup_elem(bpf_map__fd(skeleton_->maps.owners), &end.cookie, &record) == 0) {
        if (owner.pid == 0) owner.pid = record.pid;
        owner.command.assign(record.comm, strnlen(record.comm, sizeof record.comm));
      }
    }
    if (owner.pid == 0) {
      const std::vector<uint32_t> pids = watchedProcesses(cgroup_);
      for (const std::string& ns : namespacesOf(pids)) {
        if (auto identity = identifySocket(end, ns)) {
          if (auto pid = socketHolder(identity->inode, pids)) owner.pid = *pid;
          break;
        }
      }
      // In no table this process may read (entering another network
      // namespace needs CAP_SYS_ADMIN), or held by a process whose open
      // files it may not list: the holder still answers by cookie.
      if (owner.pid == 0) {
        // One pass over the processes' descriptors serves every socket of
        // this read.
        if (cookiesTick_ != tick_) {
          cookies_ = cookieHolders(pids);
          cookiesTick_ = tick_;
        }
        if (auto it = cookies_.find(end.cookie); it != cookies_.end()) owner.pid = it->second;
      }
    }
    lock.lock();
    if (owner.executable.empty() && owner.pid != 0) {
      owner.executable = executableOf(owner.pid);
      if (!owner.executable.empty()) lastExecutable_[owner.pid] = owner.executable;
      else if (auto it = lastExecutable_.find(owner.pid); it != lastExecutable_.end())
        owner.executable = it->second;
    }
    // The resolver may have learnt the pid meanwhile; keep what it found.
    Owner& kept = known_[end.cookie];
    if (kept.pid == 0 || kept.pid == owner.pid) {
      owner.tick = kept.tick;
      kept = owner;
    }
    kept.looks = std::max(kept.looks, owner.looks);
    return kept;
  }

  // Keeps what is remembered bounded: totals of entries the kernel no
  // longer lists (evicted), owners of sockets that have neither entries nor
  // a record, executables of pids no kept socket names.
  void sweep(uint64_t tick) {
    ledger_.forgetUnseenSince(tick);
    std::unordered_set<uint64_t> counted;
    ledger_.eachCookie([&](uint64_t cookie) { counted.insert(cookie); });
    const int ownersFd = bpf_map__fd(skeleton_->maps.owners);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = known_.begin(); it != known_.end();) {
      flow_owner record{};
      // Learnt during the last few reads: its counts may not be in yet.
      const bool recent = it->second.tick + kSweepEvery > tick;
      if (!recent && !counted.count(it->first) && bpf_map_lookup_elem(ownersFd, &it->first, &record) != 0) {
        closed_.erase(it->first);
        it = known_.erase(it);
      } else {
        ++it;
      }
    }
    if (lastExecutable_.size() > 2 * known_.size() + 1024) {
      std::unordered_set<uint32_t> used;
      for (const auto& [cookie, owner] : known_) used.insert(owner.pid);
      for (auto it = lastExecutable_.begin(); it != lastExecutable_.end();) {
        if (!used.count(it->first)) it = lastExecutable_.erase(it);
        else ++it;
      }
    }
  }

  flow_count* skeleton_;
  int cgroupFd_;
  std::string cgroup_;
  std::vector<bpf_link*> links_;
  ring_buffer* ring_ = nullptr;
  std::thread resolver_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> tick_{0};
  FlowLedger ledger_;
  std::mutex mutex_;  // known_ and lastExecutable_, shared with the resolver
  std::unordered_map<uint64_t, Owner> known_;
  std::unordered_map<uint32_t, std::string> lastExecutable_;
  std::unordered_map<uint64_t, uint32_t> closed_;  // released sockets -> reads since
  size_t lastFlows_ = 0;
  std::mutex prefixMutex_;  // prefixes_, shared with the ring's thread
  std::deque<PayloadPrefix> prefixes_;
  size_t pendingPrefixBytes_ = 0;
  std::atomic<uint64_t> prefixesDropped_{0};
  // Prefixes waiting between two reads: a second of DNS answers at a high
  // rate fits, a flood costs the oldest of them.
  static constexpr size_t kMaxPendingPrefixBytes = 4u << 20;
  std::map<uint64_t, uint32_t> cookies_;  // socket cookie -> holder, as found during read cookiesTick_
  uint64_t cookiesTick_ = 0;
  static constexpr uint64_t kSweepEvery = 8;
  // Reads that ask for an unknown owner before its bytes go out unnamed.
  static constexpr uint8_t kLooks = 3;
};

int quietLibbpf(enum libbpf_print_level level, const char* format, va_list args) {
  if (level == LIBBPF_WARN && std::getenv("NETFLOW_CAPTURE_DEBUG")) return vfprintf(stderr, format, args);
  return 0;
}

}  // namespace

std::unique_ptr<FlowSource> openEbpfSource(const SourceOptions& options, std::string& whyNot) {
  libbpf_set_print(quietLibbpf);
  std::string cgroup = options.cgroup;
  if (cgroup.empty()) {
    auto root = cgroupV2Root();
    if (!root) {
      whyNot = "no cgroup v2 hierarchy is mounted";
      return nullptr;
    }
    cgroup = *root;
  }
  const int cgroupFd = open(cgroup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cgroupFd < 0) {
    whyNot = "cannot open the cgroup " + cgroup + ": " + std::strerror(errno);
    return nullptr;
  }
  flow_count* skeleton = flow_count__open();
  if (!skeleton) {
    whyNot = std::string("cannot open the BPF object: ") + std::strerror(errno);
    close(cgroupFd);
    return nullptr;
  }
  skeleton->rodata->with_command = mayReadCommandNames() ? 1 : 0;
  skeleton->rodata->with_names = options.names ? 1 : 0;
  if (flow_count__load(skeleton) != 0) {
    const int error = errno;
    whyNot = std::string("the kernel refused the BPF programs: ") + std::strerror(error);
    if (error == EPERM || error == EACCES) whyNot += " (needs CAP_BPF and CAP_NET_ADMIN)";
    flow_count__destroy(skeleton);
    close(cgroupFd);
    return nullptr;
  }
  auto source = std::make_unique<EbpfSource>(skeleton, cgroupFd, cgroup);
  if (!source->attach(whyNot)) return nullptr;
  return source;
}

}  // namespace capture
