// Names learnt from the bytes the capture copies (capture/flow_source.h,
// PayloadPrefix): each DNS answer a watched application receives names
// the addresses in it; the server name of its TLS ClientHello and the Host
// of its HTTP request name the peer of that connection. A name is the
// application's, for that address, from the time it was seen.
//
// Everything held is bounded: the streams being gathered, the connections
// whose names their traffic keeps standing, the sightings waiting to be
// taken. The oldest go first when a bound is reached, and are counted.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace netflowhost::names {

enum class NameSource : uint8_t { dns = 1, tls = 2, http = 3 };

// "dns", "tls", "http".
const char* sourceName(NameSource source);

struct Sighting {
  std::string application;
  std::string address;  // as addressText gives it
  std::string name;     // shown as host_name.h says
  NameSource source = NameSource::dns;
  int64_t seenMs = 0;   // UTC ms it was (last) seen
  int64_t untilMs = 0;  // UTC ms it stands until: the answer's TTL, the connection's latest bytes
};

// One prefix, as the learner needs it.
struct LearntPrefix {
  uint64_t cookie = 0;      // the socket
  std::string application;  // empty when the socket's owner is not known
  bool dns = false;         // a DNS answer; else the start of an outgoing stream
  bool tcp = true;
  std::string remote;       // the peer's address text
  uint64_t offset = 0;      // in the stream (TCP)
  std::string bytes;
  int64_t seenMs = 0;
};

struct LearnerCounts {
  uint64_t sightings = 0;        // names learnt (the same one again counts again)
  uint64_t unattributed = 0;     // prefixes of sockets without a known owner
  uint64_t refusedAnswers = 0;   // DNS messages that did not read (truncated, malformed, loops, oversized)
  uint64_t droppedStreams = 0;   // streams given up for the bound
  uint64_t droppedSightings = 0; // sightings dropped before they were taken, for the bound
};

class NameLearner {
 public:
  static constexpr size_t kMaxStreams = 4096;
  static constexpr size_t kMaxNamedConnections = 16384;
  // A second of answers at 10,000 a second, three addresses each, fits.
  static constexpr size_t kMaxWaiting = 32768;
  // How much later a connection's traffic must be before its name is
  // given again with a later `untilMs`.
  static constexpr int64_t kStandingStepMs = 10000;

  void learn(const LearntPrefix& prefix);
  // The connection `cookie` moved bytes at `nowMs`: a name it carries
  // stands until then.
  void sawTraffic(uint64_t cookie, int64_t nowMs);
  // The sightings learnt since the last call, oldest first; the same
  // application, address and name only once, latest times kept.
  std::vector<Sighting> take();
  const LearnerCounts& counts() const { return counts_; }

 private:
  struct Stream {
    std::string application;
    std::string remote;
    bool dns = false;
    uint64_t end = 0;     // the stream offset just past `gathered`
    std::string gathered; // unread bytes (DNS: after the answers read so far)
    uint64_t touched = 0; // learn() call count at its last use
  };
  struct Named {
    uint64_t cookie = 0;
    Sighting sighting;
  };

  // False when the stream has nothing more to give.
  bool readStream(uint64_t cookie, Stream& stream, int64_t seenMs);
  void note(Sighting sighting);
  void noteAnswerBytes(const LearntPrefix& prefix, const std::string& application);
  void dropOldestStream();

  // Streams still being read; one is forgotten as soon as it is read.
  std::unordered_map<uint64_t, Stream> streams_;
  // Named connections, the least recently busy first.
  std::list<Named> named_;
  std::unordered_map<uint64_t, std::list<Named>::iterator> namedByCookie_;
  std::list<Sighting> waiting_;
  std::unordered_map<std::string, std::list<Sighting>::iterator> waitingByKey_;
  LearnerCounts counts_;
  uint64_t clock_ = 0;
};

}  // namespace netflowhost::names
