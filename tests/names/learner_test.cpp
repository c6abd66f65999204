// What the learner makes of the prefixes the capture hands it: names per
// application and address, streams gathered from pieces, and its bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>

#include "names/address_text.h"
#include "names/name_learner.h"
#include "wire_builders.h"

namespace {

using namespace netflowhost::names;
using ymtest::Bytes;

// Copies by range, so zero bytes inside a message are kept.
std::string str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// With tcp false the bytes are taken as one whole message; the test of DNS over TCP sets that
// flag, a cookie of its own and an offset. The remote address is the resolver's and must not
// itself receive a name: the named addresses come from inside the answer.
LearntPrefix dnsDatagram(const std::string& app, const Bytes& message, int64_t at) {
  LearntPrefix p;
  p.cookie = 7;
  p.application = app;
  p.dns = true;
  p.tcp = false;
  p.remote = "127.0.0.53";
  p.bytes = str(message);
  p.seenMs = at;
  return p;
}

// The offset is the position of these bytes in what the connection has sent, and the cookie says
// which connection that is. Pieces are joined by these two, so a test that cuts a stream must pass
// the matching offset.
LearntPrefix outgoing(uint64_t cookie, const std::string& remote, const std::string& bytes, uint64_t offset,
                      int64_t at) {
  LearntPrefix p;
  p.cookie = cookie;
  p.application = "app.browser";
  p.remote = remote;
  p.offset = offset;
  p.bytes = bytes;
  p.seenMs = at;
  return p;
}

// The system's inet_ntop is the reference, so the text must agree with it byte for byte, including
// which run of zeros is shortened.
TEST(AddressText, TheCapturesFormForEveryKindOfAddress) {
  // A fixed seed, so that a failing address comes up again in the next run.
  std::mt19937 random(26);
  std::vector<std::array<uint8_t, 16>> cases;
  // Chosen for the shortening of zeros: two runs of equal length, a shorter run before a longer
  // one, runs at the start and at the end, and an address without any.
  const char* fixed[] = {"::", "::1", "::ffff:203.0.113.7", "::203.0.113.7", "2001:db8::", "2001:db8:0:0:1::1",
                         "2001:0:0:1:0:0:0:1", "fe80::1:0:0:0", "1:2:3:4:5:6:7:8"};
  for (const char* text : fixed) {
    std::array<uint8_t, 16> a{};
    ASSERT_EQ(inet_pton(AF_INET6, text, a.data()), 1);
    cases.push_back(a);
  }
  for (int i = 0; i < 2000; ++i) {
    std::array<uint8_t, 16> a{};
    // Words mostly zero, so that runs of every length come up.
    for (size_t w = 0; w < 8; ++w) {
      if (random() % 3 == 0) {
        // The high byte is zero more than half of the time, which brings up words whose leading
        // zeros have to be dropped.
        a[2 * w] = static_cast<uint8_t>(random() % 2 ? random() : 0);
        a[2 * w + 1] = static_cast<uint8_t>(random());
      }
    }
    cases.push_back(a);
  }
  for (const auto& a : cases) {
    char expected[INET6_ADDRSTRLEN] = {};
    const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) && a[10] == 0xff &&
                        a[11] == 0xff;
    inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? a.data() + 12 : a.data(), expected, sizeof expected);
    EXPECT_EQ(addressText(6, a), expected);
  }
  // For version 4 only the first four of the sixteen bytes count.
  std::array<uint8_t, 16> v4{203, 0, 113, 255};
  EXPECT_EQ(addressText(4, v4), "203.0.113.255");
}

TEST(NameLearner, ADnsAnswerNamesEachAddressForTheApplicationThatGotIt) {
  NameLearner learner;
  const Bytes answer = ymtest::dnsResponse(
      "www.example.com", {ymtest::cnameRecord("www.example.com", "edge.example.net"),
                          ymtest::aRecord("edge.example.net", "203.0.113.7", 60),
                          ymtest::aaaaRecord("edge.example.net", "2001:db8::7", 3600)});
  learner.learn(dnsDatagram("app.browser", answer, 1000000));
  // The same answer without an application gives no sighting and is only counted as unattributed.
  learner.learn(dnsDatagram("", answer, 1000000));
  const std::vector<Sighting> seen = learner.take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].application, "app.browser");
  EXPECT_EQ(seen[0].address, "203.0.113.7");
  // The name is the one that was asked for, not the alias edge.example.net that owns the address
  // records.
  EXPECT_EQ(seen[0].name, "www.example.com");
  EXPECT_EQ(seen[0].source, NameSource::dns);
  // A name from DNS stands for the record's time to live after the answer was seen: 60 s is 60,000
  // ms. Each address keeps its own limit.
  EXPECT_EQ(seen[0].untilMs, 1000000 + 60000);
  EXPECT_EQ(seen[1].address, "2001:db8::7");
  EXPECT_EQ(seen[1].untilMs, 1000000 + 3600000);
  EXPECT_EQ(learner.counts().unattributed, 1u);
  EXPECT_TRUE(learner.take().empty());
}

TEST(NameLearner, AHelloInPiecesNamesItsConnectionAndTrafficKeepsTheNameStanding) {
  NameLearner learner;
  const std::string hello = str(ymtest::clientHelloInRecords("api.example.org", 40));
  // Makes sure that the cuts at 30 and 60 fall inside the hello and that the last piece is not
  // empty.
  ASSERT_GT(hello.size(), 100u);
  // In pieces, one of them sent again: 0..60, 30..60 again, 60..end.
  learner.learn(outgoing(1, "203.0.113.9", hello.substr(0, 60), 0, 5000));
  EXPECT_TRUE(learner.take().empty());
  learner.learn(outgoing(1, "203.0.113.9", hello.substr(30, 30), 30, 5100));
  learner.learn(outgoing(1, "203.0.113.9", hello.substr(60), 60, 5200));
  std::vector<Sighting> seen = learner.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "api.example.org");
  EXPECT_EQ(seen[0].source, NameSource::tls);
  // The time of the piece that completed the hello, not that of the first piece at 5000.
  EXPECT_EQ(seen[0].untilMs, 5200);
  // Later bytes of the connection: the name stands on, in steps.
  learner.sawTraffic(1, 5200 + NameLearner::kStandingStepMs - 1);
  EXPECT_TRUE(learner.take().empty());
  // Traffic less than one step after the last sighting reports nothing. Three steps later there is
  // one renewed sighting, not three, and it carries the time of that traffic. The count stays at
  // 1, as a renewal is not a new sighting.
  learner.sawTraffic(1, 5200 + 3 * NameLearner::kStandingStepMs);
  seen = learner.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].untilMs, 5200 + 3 * NameLearner::kStandingStepMs);
  EXPECT_EQ(learner.counts().sightings, 1u);
  // A connection of another peer that only sends a request head.
  learner.learn(outgoing(2, "198.51.100.2", "GET / HTTP/1.1\r\nHost: files.example.net\r\n\r\n", 0, 6000));
  seen = learner.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].source, NameSource::http);
  EXPECT_EQ(seen[0].address, "198.51.100.2");
}

TEST(NameLearner, StreamsWithAGapOrNoStartAreNotRead) {
  NameLearner learner;
  const std::string hello = str(ymtest::clientHello("gap.example.com"));
  learner.learn(outgoing(3, "203.0.113.10", hello.substr(0, 20), 0, 1));
  learner.learn(outgoing(3, "203.0.113.10", hello.substr(40), 40, 2));  // 20..40 lost
  learner.learn(outgoing(4, "203.0.113.11", hello.substr(10), 10, 3));   // no start: an older connection
  EXPECT_TRUE(learner.take().empty());
}

TEST(NameLearner, DnsOverTcpInPiecesAndBadAnswersCounted) {
  NameLearner learner;
  const Bytes message = ymtest::dnsResponse("tcp.example.com", {ymtest::aRecord("tcp.example.com", "203.0.113.12")});
  Bytes stream;
  // Over TCP each DNS message is preceded by its length in two bytes. The cut at 5 therefore
  // leaves the length and three bytes of the message in the first piece.
  ymtest::putU16(stream, static_cast<uint16_t>(message.size()));
  stream.insert(stream.end(), message.begin(), message.end());
  LearntPrefix first = dnsDatagram("app.mail", Bytes(stream.begin(), stream.begin() + 5), 10);
  first.tcp = true;
  first.cookie = 9;
  LearntPrefix second = dnsDatagram("app.mail", Bytes(stream.begin() + 5, stream.end()), 20);
  second.tcp = true;
  second.cookie = 9;
  second.offset = 5;
  learner.learn(first);
  EXPECT_TRUE(learner.take().empty());
  learner.learn(second);
  const std::vector<Sighting> seen = learner.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "tcp.example.com");
  Bytes loop = ymtest::dnsResponse("l.test", {});
  // The question's name starts right after the 12-byte header. The bytes 0xC0 and 12 form a
  // compression pointer to offset 12, that is, to itself, so following it blindly would never end.
  // The answer has to be refused and counted.
  loop[12] = 0xC0;
  loop[13] = 12;
  learner.learn(dnsDatagram("app.mail", loop, 30));
  EXPECT_EQ(learner.counts().refusedAnswers, 1u);
}

TEST(NameLearner, AFloodOfDistinctNamesKeepsTheNewestWithinTheBound) {
  NameLearner learner;
  const size_t flood = NameLearner::kMaxWaiting + 500;
  for (size_t i = 0; i < flood; ++i) {
    const std::string name = "n" + std::to_string(i) + ".flood.test";
    learner.learn(dnsDatagram("app.flood", ymtest::dnsResponse(name, {ymtest::aRecord(name, "203.0.113.13")}),
                              static_cast<int64_t>(i)));
  }
  const std::vector<Sighting> seen = learner.take();
  ASSERT_EQ(seen.size(), NameLearner::kMaxWaiting);
  // The 500 oldest, n0 to n499, have made way. They still count as sightings, so that total equals
  // the whole flood.
  EXPECT_EQ(seen.front().name, "n500.flood.test");
  EXPECT_EQ(seen.back().name, "n" + std::to_string(flood - 1) + ".flood.test");
  EXPECT_EQ(learner.counts().droppedSightings, 500u);
  EXPECT_EQ(learner.counts().sightings, flood);
  // Streams that never finish: the oldest are given up.
  for (uint64_t cookie = 0; cookie < NameLearner::kMaxStreams + 10; ++cookie) {
    // All these streams go to one address and differ only in the cookie. The ten given up
    // therefore show that the bound applies to connections, not to peers.
    learner.learn(outgoing(100 + cookie, "203.0.113.14", "\x16\x03\x01\x10\x00\x01", 0, 1));
  }
  EXPECT_EQ(learner.counts().droppedStreams, 10u);
}

}  // namespace
