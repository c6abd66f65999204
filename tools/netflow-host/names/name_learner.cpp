/*
 * Turns captured byte prefixes into sightings of an application, an address and a name. learn()
 * reads a DNS datagram at once and gathers TCP pieces per cookie until readStream() has what it
 * needs or gives up. Both paths end in note(), which merges repeats in a waiting list that take()
 * empties. A connection named by its hello or request is also remembered, so that sawTraffic() can
 * later extend how long its name stands. The lists are indexed by maps of iterators, so a list and
 * its map must change together. Nothing here locks: calls from several threads must be serialised
 * by the caller.
 */
#include "names/name_learner.h"

#include <algorithm>
#include <limits>

#include "names/address_text.h"
#include "names/client_hello.h"
#include "names/dns_answer.h"
#include "names/http_host.h"

namespace netflowhost::names {

namespace {

// Bytes of an outgoing stream read at most: a hello or a request head
// beyond this is given up.
constexpr size_t kMaxOutgoingGathered = std::max(kMaxHello + 5 * 8, kMaxRequestHead);
// DNS over TCP puts a two-byte length before each message, hence the 2.
constexpr size_t kMaxDnsGathered = 2 + kMaxDnsMessage;

// Stops at the largest int64 instead of overflowing. `add` is never negative and at most about
// 4.3e12, so neither the product nor the subtraction can overflow.
int64_t plusSeconds(int64_t ms, uint32_t seconds) {
  const int64_t add = static_cast<int64_t>(seconds) * 1000;
  return ms > std::numeric_limits<int64_t>::max() - add ? std::numeric_limits<int64_t>::max() : ms + add;
}

// The source is left out, so a name seen by DNS and then by TLS is one sighting. The line breaks
// keep "ab" + "c" apart from "a" + "bc".
std::string keyOf(const Sighting& s) { return s.application + '\n' + s.address + '\n' + s.name; }

}  // namespace

const char* sourceName(NameSource source) {
  switch (source) {
    case NameSource::dns: return "dns";
    case NameSource::tls: return "tls";
    case NameSource::http: return "http";
  }
  return "?";
}

// Age is the learn() count in `touched`, not a time. The scan is linear, which the bound on
// streams_ limits; an empty map leaves `oldest` at the end and drops nothing.
void NameLearner::dropOldestStream() {
  auto oldest = streams_.begin();
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if (it->second.touched < oldest->second.touched) oldest = it;
  }
  if (oldest != streams_.end()) {
    streams_.erase(oldest);
    ++counts_.droppedStreams;
  }
}

void NameLearner::note(Sighting sighting) {
  // Taken before the sighting is moved from, as both the lookup and the new index entry need it.
  const std::string key = keyOf(sighting);
  if (auto found = waitingByKey_.find(key); found != waitingByKey_.end()) {
    Sighting& kept = *found->second;
    kept.seenMs = std::max(kept.seenMs, sighting.seenMs);
    kept.untilMs = std::max(kept.untilMs, sighting.untilMs);
    kept.source = sighting.source;
    // Splicing moves the node without invalidating its iterator, so waitingByKey_ stays right
    // while the merged sighting becomes the newest.
    waiting_.splice(waiting_.end(), waiting_, found->second);
    return;
  }
  waiting_.push_back(std::move(sighting));
  waitingByKey_.emplace(key, std::prev(waiting_.end()));
  if (waiting_.size() > kMaxWaiting) {
    // The index entry goes first, because its key is built from the element that pop_front()
    // destroys.
    waitingByKey_.erase(keyOf(waiting_.front()));
    waiting_.pop_front();
    ++counts_.droppedSightings;
  }
}

void NameLearner::noteAnswerBytes(const LearntPrefix& prefix, const std::string& application) {
  DnsAnswer answer;
  const DnsOutcome outcome =
      readDnsAnswer(reinterpret_cast<const uint8_t*>(prefix.bytes.data()), prefix.bytes.size(), answer);
  // A message that is not a response is passed over without being counted as refused.
  if (outcome != DnsOutcome::answer && outcome != DnsOutcome::notResponse) ++counts_.refusedAnswers;
  if (outcome != DnsOutcome::answer) return;
  for (const DnsAddress& address : answer.addresses) {
    ++counts_.sightings;
    note({application, addressText(address.family, address.address), answer.name, NameSource::dns, prefix.seenMs,
          plusSeconds(prefix.seenMs, address.ttlSeconds)});
  }
}

void NameLearner::learn(const LearntPrefix& prefix) {
  ++clock_;
  if (prefix.application.empty()) {
    ++counts_.unattributed;
    return;
  }
  // A datagram holds its whole message, so it needs no stream state.
  if (prefix.dns && !prefix.tcp) {
    noteAnswerBytes(prefix, prefix.application);
    return;
  }
  auto found = streams_.find(prefix.cookie);
  if (found == streams_.end()) {
    // A stream is read from its start only: a first piece further in
    // belongs to a connection older than the capture.
    if (prefix.offset != 0) return;
    // Room is made before the insert, so the new stream can never be the one dropped.
    if (streams_.size() >= kMaxStreams) dropOldestStream();
    Stream fresh;
    fresh.application = prefix.application;
    fresh.remote = prefix.remote;
    fresh.dns = prefix.dns;
    found = streams_.emplace(prefix.cookie, std::move(fresh)).first;
  }
  Stream& stream = found->second;
  stream.touched = clock_;
  const uint64_t start = prefix.offset;
  const uint64_t end = start + prefix.bytes.size();
  // Once the stream is erased, its later pieces have an offset above zero and no entry, so they
  // are ignored too.
  if (start > stream.end) {
    // A piece was lost (a full ring): what follows cannot be read.
    streams_.erase(found);
    return;
  }
  if (end <= stream.end) return;  // sent again
  // Only the unseen tail is added: with stream.end at 100, a piece at offset 80 of 50 bytes skips
  // its first 20, adds 30 and moves the end to 130.
  stream.gathered.append(prefix.bytes, static_cast<size_t>(stream.end - start), std::string::npos);
  stream.end = end;
  // `stream` refers into the map and must not be used after this erase.
  if (!readStream(prefix.cookie, stream, prefix.seenMs)) streams_.erase(found);
}

bool NameLearner::readStream(uint64_t cookie, Stream& stream, int64_t seenMs) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.gathered.data());
  const size_t size = stream.gathered.size();
  if (stream.dns) {
    std::vector<DnsAnswer> answers;
    size_t used = 0;
    const DnsOutcome outcome = readDnsStream(bytes, size, answers, used);
    // Answers read before a bad message are still noted, even when the outcome below ends the
    // stream.
    for (const DnsAnswer& answer : answers) {
      for (const DnsAddress& address : answer.addresses) {
        ++counts_.sightings;
        note({stream.application, addressText(address.family, address.address), answer.name, NameSource::dns,
              seenMs, plusSeconds(seenMs, address.ttlSeconds)});
      }
    }
    // stream.end stays as it is: it is an offset in the connection, not the length of `gathered`.
    stream.gathered.erase(0, used);
    if (outcome != DnsOutcome::answer || stream.gathered.size() > kMaxDnsGathered) {
      ++counts_.refusedAnswers;
      return false;
    }
    return true;
  }
  std::string name;
  NameSource source = NameSource::tls;
  const HelloOutcome hello = readClientHello(bytes, size, name);
  bool waiting = hello == HelloOutcome::needMore;
  // HTTP is tried only once the bytes are known not to be a hello; an unfinished hello waits for
  // more.
  if (hello == HelloOutcome::notHello) {
    source = NameSource::http;
    const HostOutcome host = readHttpHost(bytes, size, name);
    waiting = host == HostOutcome::needMore;
    if (host != HostOutcome::name) name.clear();
  } else if (hello != HelloOutcome::name) {
    name.clear();
  }
  // At the size limit a waiting stream falls through with an empty name and is given up.
  if (waiting && size < kMaxOutgoingGathered) return true;
  if (name.empty()) return false;
  ++counts_.sightings;
  Sighting sighting{stream.application, stream.remote, name, source, seenMs, seenMs};
  // Forgetting the least busy connection only ends its name's standing.
  if (auto old = namedByCookie_.find(cookie); old != namedByCookie_.end()) {
    // The list node is erased while `old` still holds the iterator to it.
    named_.erase(old->second);
    namedByCookie_.erase(old);
  }
  if (named_.size() >= kMaxNamedConnections) {
    namedByCookie_.erase(named_.front().cookie);
    named_.pop_front();
  }
  named_.push_back(Named{cookie, sighting});
  namedByCookie_[cookie] = std::prev(named_.end());
  note(std::move(sighting));
  return false;
}

void NameLearner::sawTraffic(uint64_t cookie, int64_t nowMs) {
  const auto found = namedByCookie_.find(cookie);
  if (found == namedByCookie_.end()) return;
  named_.splice(named_.end(), named_, found->second);
  Sighting& sighting = found->second->sighting;
  // Limits repeats to one per step: with untilMs at 1,000,000, traffic at 1,005,000 adds nothing
  // and traffic at 1,010,000 gives the name again.
  if (nowMs < sighting.untilMs + kStandingStepMs) return;
  sighting.untilMs = nowMs;
  Sighting again = sighting;
  again.seenMs = std::max(again.seenMs, nowMs);
  note(std::move(again));
}

std::vector<Sighting> NameLearner::take() {
  std::vector<Sighting> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  // Both go together, since the map's iterators point into the list.
  waiting_.clear();
  waitingByKey_.clear();
  return out;
}

}  // namespace netflowhost::names
