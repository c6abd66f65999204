// The readers of DNS answers, ClientHellos and HTTP request heads, over
// messages built byte by byte: what they name, and what they refuse.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>

#include "names/client_hello.h"
#include "names/dns_answer.h"
#include "names/host_name.h"
#include "names/http_host.h"
#include "wire_builders.h"

namespace {

using namespace netflowhost::names;
using ymtest::Bytes;

std::string text(const DnsAddress& address) {
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family == 4 ? AF_INET : AF_INET6, address.address.data(), out, sizeof out);
  return out;
}

std::string addresses(const DnsAnswer& answer) {
  std::string out;
  for (const DnsAddress& address : answer.addresses) {
    out += (out.empty() ? "" : " ") + text(address) + "/" + std::to_string(address.ttlSeconds);
  }
  return out;
}

// The message is a function so that a row can build a sound response and then damage it. Name and
// addresses are compared only when the outcome is answer.
struct DnsCase {
  const char* what;
  std::function<Bytes()> message;
  DnsOutcome outcome;
  const char* name;       // for answers
  const char* addresses;  // "ADDRESS/TTL ..."
};

// Writes a compression pointer over two bytes of a copy: the top two bits set, then a 14-bit
// offset from the start of the message. Target 12 gives C0 0C. The target must stay below 0x4000,
// or it would run into the marker bits.
Bytes pointerAt(Bytes message, size_t at, uint16_t target) {
  message[at] = static_cast<uint8_t>(0xC0 | target >> 8);
  message[at + 1] = static_cast<uint8_t>(target);
  return message;
}

TEST(DnsAnswer, WhatEachMessageNamesOrWhyNot) {
  using namespace ymtest;
  const DnsCase cases[] = {
      {"one A record", [] { return dnsResponse("api.example.com", {aRecord("api.example.com", "203.0.113.7", 60)}); },
       DnsOutcome::answer, "api.example.com", "203.0.113.7/60"},
      {"A and AAAA, upper case folded",
       [] {
         return dnsResponse("WWW.Example.ORG", {aRecord("www.example.org", "198.51.100.9"),
                                                aaaaRecord("WWW.EXAMPLE.org", "2001:db8::9", 7200)});
       },
       DnsOutcome::answer, "www.example.org", "198.51.100.9/300 2001:db8::9/7200"},
      {"a CNAME chain of two links",
       [] {
         // Both links must be followed to reach the address, which is then credited to the name
         // that was asked for, not to n1.cdn.test.
         return dnsResponse("shop.example.net", {cnameRecord("shop.example.net", "edge.example.com"),
                                                 cnameRecord("edge.example.com", "n1.cdn.test"),
                                                 aRecord("n1.cdn.test", "203.0.113.50", 20)});
       },
       DnsOutcome::answer, "shop.example.net", "203.0.113.50/20"},
      {"an A record off the chain is not the question's",
       [] {
         return dnsResponse("a.example.com", {aRecord("a.example.com", "203.0.113.1"),
                                              aRecord("elsewhere.test", "203.0.113.2")});
       },
       DnsOutcome::answer, "a.example.com", "203.0.113.1/300"},
      {"a CNAME loop ends, naming nothing",
       [] {
         // The reader has to stop following links by itself here; it still reports the question's
         // name, with no address.
         return dnsResponse("x.test", {cnameRecord("x.test", "y.test"), cnameRecord("y.test", "x.test")});
       },
       DnsOutcome::answer, "x.test", ""},
      {"NXDOMAIN names nothing",
       [] { return dnsResponse("gone.test", {aRecord("gone.test", "203.0.113.3")}, 0x8183); }, DnsOutcome::answer,
       "", ""},
      {"a TTL with the top bit set counts as zero",
       [] { return dnsResponse("t.test", {aRecord("t.test", "203.0.113.4", 0x80000000u)}); }, DnsOutcome::answer,
       "t.test", "203.0.113.4/0"},
      {"compressed owner names",
       [] {
         Bytes m = dnsResponse("c.example.com", {aRecord("c.example.com", "203.0.113.5")});
         // The answer's owner (at 12 + 15 + 4) becomes a pointer to the question's name.
         Bytes out(m.begin(), m.begin() + 31);
         // C0 0C points at offset 12, where the question's name starts. Copying resumes at 31 + 15
         // = 46, the record's type, so the pointer replaces the 15 bytes of the written-out owner.
         putU16(out, 0xC00C);
         out.insert(out.end(), m.begin() + 31 + 15, m.end());
         return out;
       },
       DnsOutcome::answer, "c.example.com", "203.0.113.5/300"},
      {"a query, not an answer",
       [] { return dnsResponse("q.test", {}, 0x0100); }, DnsOutcome::notResponse, "", ""},
      {"the header cut short", [] { return Bytes{0x12, 0x34, 0x81, 0x80, 0, 1}; }, DnsOutcome::truncated, "", ""},
      {"the record cut inside its data",
       [] {
         Bytes m = dnsResponse("cut.test", {aRecord("cut.test", "203.0.113.6")});
         // The record still declares four bytes of data, of which two are left.
         m.resize(m.size() - 2);
         return m;
       },
       DnsOutcome::truncated, "", ""},
      {"a label running past the end",
       [] {
         Bytes m = dnsResponse("lab.test", {});
         // The label claims 60 bytes, but after the cut to 20 only 7 follow it.
         m[12] = 60;
         m.resize(20);
         return m;
       },
       DnsOutcome::truncated, "", ""},
      {"a pointer to itself",
       [] { return pointerAt(dnsResponse("loop.test", {}), 12, 12); }, DnsOutcome::pointerLoop, "", ""},
      {"a pointer forwards",
       [] { return pointerAt(dnsResponse("fwd.test", {aRecord("fwd.test", "203.0.113.8")}), 12, 40); },
       DnsOutcome::pointerLoop, "", ""},
      {"two pointers pointing at each other",
       [] {
         Bytes m = dnsResponse("ab.test", {aRecord("ab.test", "203.0.113.8")});
         // The answer's owner points at the question, whose name points at the answer's owner.
         const size_t owner = 12 + 9 + 4;
         m = pointerAt(m, owner, 12);
         // The owner lies at 25, so this writes C0 19 at 12 and closes the loop.
         return pointerAt(m, 12, static_cast<uint16_t>(owner));
       },
       DnsOutcome::pointerLoop, "", ""},
      {"a name over 255 bytes",
       [] {
         // Each label has 60 bytes, under the limit of 63, so only the total is wrong: five times
         // 61, plus 5 for test and 1 for the end, makes 311 bytes as encoded.
         std::string longName;
         for (int i = 0; i < 5; ++i) longName += std::string(60, 'a' + i) + ".";
         longName += "test";
         return dnsResponse(longName, {});
       },
       DnsOutcome::malformed, "", ""},
      {"a label of the reserved kinds",
       [] {
         Bytes m = dnsResponse("r.test", {});
         // The top two bits are 01, which is neither a length (00) nor a pointer (11).
         m[12] = 0x41;
         return m;
       },
       DnsOutcome::malformed, "", ""},
      {"an A record of five bytes",
       [] {
         DnsRecord bad = aRecord("five.test", "203.0.113.9");
         // dnsResponse takes the length from the data, so the record declares five bytes and has
         // them: the message is whole, and only the size is wrong for an IPv4 address.
         bad.data.push_back(0);
         return dnsResponse("five.test", {bad});
       },
       DnsOutcome::malformed, "", ""},
      {"a message longer than DNS allows",
       [] {
         Bytes m = dnsResponse("big.test", {aRecord("big.test", "203.0.113.10")});
         // The added zeros leave a sound answer at the front, so the size alone gets the message
         // refused.
         m.resize(kMaxDnsMessage + 1);
         return m;
       },
       DnsOutcome::oversized, "", ""},
      {"a name with bytes no host name has, escaped",
       [] {
         Bytes m = dnsResponse("x.test", {});
         Bytes evil;
         putName(evil, "a<b>\n.test");
         // The old name takes 8 bytes as encoded and the new one 12, so everything behind it
         // moves.
         m.erase(m.begin() + 12, m.begin() + 12 + 8);
         m.insert(m.begin() + 12, evil.begin(), evil.end());
         DnsRecord a = aRecord("a<b>\n.test", "203.0.113.11");
         Bytes tail;
         putName(tail, a.owner);
         putU16(tail, 1);
         putU16(tail, 1);
         putU32(tail, 5);
         putU16(tail, 4);
         tail.insert(tail.end(), a.data.begin(), a.data.end());
         m.insert(m.end(), tail.begin(), tail.end());
         // The response was built without answers; the low byte of its answer count must now say
         // one to cover the record appended by hand.
         m[7] = 1;
         return m;
       },
       DnsOutcome::answer, "a\\060b\\062\\010.test", "203.0.113.11/5"},
  };
  for (const DnsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes message = c.message();
    DnsAnswer answer;
    EXPECT_EQ(outcomeName(readDnsAnswer(message.data(), message.size(), answer)), std::string(outcomeName(c.outcome)));
    if (c.outcome == DnsOutcome::answer) {
      // Bytes that no host name has are shown as a backslash and three decimal digits: < is 60, >
      // is 62 and a line feed is 10.
      EXPECT_EQ(answer.name, c.name);
      EXPECT_EQ(addresses(answer), c.addresses);
    }
    // Every shorter prefix of a message is refused or names no more (the
    // oversized one is a whole message and zeros after it).
    for (size_t cut = 0; c.outcome != DnsOutcome::oversized && cut < message.size(); ++cut) {
      DnsAnswer part;
      if (readDnsAnswer(message.data(), cut, part) == DnsOutcome::answer) {
        EXPECT_LE(part.addresses.size(), answer.addresses.size()) << "cut at " << cut;
      }
    }
  }
}

// Records past kMaxRecords do not turn the answer into a refusal: 40 too many still give an
// answer, with exactly kMaxRecords addresses.
TEST(DnsAnswer, RecordsBeyondTheBoundAreNotRead) {
  std::vector<ymtest::DnsRecord> many;
  for (size_t i = 0; i < kMaxRecords + 40; ++i) many.push_back(ymtest::aRecord("m.test", "203.0.113.12"));
  const Bytes message = ymtest::dnsResponse("m.test", many);
  DnsAnswer answer;
  ASSERT_EQ(readDnsAnswer(message.data(), message.size(), answer), DnsOutcome::answer);
  EXPECT_EQ(answer.addresses.size(), kMaxRecords);
}

// Over TCP each message follows its length in two bytes. The last argument tells how many bytes
// went into whole messages, and so where the unread rest begins.
TEST(DnsAnswer, AStreamOverTcpGivesItsWholeMessagesAndWaitsForTheRest) {
  const Bytes one = ymtest::dnsResponse("one.test", {ymtest::aRecord("one.test", "203.0.113.21")});
  const Bytes two = ymtest::dnsResponse("two.test", {ymtest::aaaaRecord("two.test", "2001:db8::21")});
  Bytes stream;
  for (const Bytes* m : {&one, &two}) {
    ymtest::putU16(stream, static_cast<uint16_t>(m->size()));
    stream.insert(stream.end(), m->begin(), m->end());
  }
  std::vector<DnsAnswer> answers;
  size_t used = 0;
  ASSERT_EQ(readDnsStream(stream.data(), stream.size() - 3, answers, used), DnsOutcome::answer);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].name, "one.test");
  // The first message has 50 bytes, 52 with its length; the second lacks 3 bytes and adds nothing.
  EXPECT_EQ(used, one.size() + 2);
  answers.clear();
  ASSERT_EQ(readDnsStream(stream.data(), stream.size(), answers, used), DnsOutcome::answer);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(addresses(answers[1]), "2001:db8::21/300");
  EXPECT_EQ(used, stream.size());
}

TEST(ClientHello, TheServerNameWhereverTheHelloIsCut) {
  struct Case {
    const char* what;
    Bytes stream;
    const char* name;
  } cases[] = {
      {"one record", ymtest::clientHello("api.example.com"), "api.example.com"},
      {"the name behind 1,500 bytes of other extensions", ymtest::clientHello("far.example.net", 1500),
       "far.example.net"},
      {"the handshake in records of 40 bytes", ymtest::clientHelloInRecords("Split.Example.ORG", 40),
       "split.example.org"},
      {"a name of bytes no host name has", ymtest::clientHello("a\x1b[2Jb.test"), "a\\027\\0912jb.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name;
    EXPECT_EQ(readClientHello(c.stream.data(), c.stream.size(), name), HelloOutcome::name);
    // ESC is 27 and [ is 91, so they show as \027 and \091, while the J is folded to lower case
    // like any letter.
    EXPECT_EQ(name, c.name);
    // Any prefix, as the segments arrive, asks for more.
    for (size_t cut = 0; cut < c.stream.size(); ++cut) {
      // clientHello puts an extension of 7 bytes behind the server name, so a late cut holds the
      // whole name and still asks for more: the reader waits for the full handshake.
      ASSERT_EQ(readClientHello(c.stream.data(), cut, name), HelloOutcome::needMore) << "cut at " << cut;
    }
  }
}

TEST(ClientHello, WhatIsNotAHelloOrNamesNothing) {
  std::string name;
  const Bytes noName = ymtest::clientHello("");
  EXPECT_EQ(readClientHello(noName.data(), noName.size(), name), HelloOutcome::noName);
  const std::string http = "GET / HTTP/1.1\r\n";
  EXPECT_EQ(readClientHello(reinterpret_cast<const uint8_t*>(http.data()), http.size(), name),
            HelloOutcome::notHello);
  Bytes serverHello = ymtest::clientHello("s.test");
  // Byte 5 is the handshake type, right after the record header of 5 bytes: 1 is a ClientHello, 2
  // a ServerHello.
  serverHello[5] = 2;
  EXPECT_EQ(readClientHello(serverHello.data(), serverHello.size(), name), HelloOutcome::notHello);
  // The server-name list claims more than its extension holds.
  Bytes lying = ymtest::clientHello("lie.test");
  // The list's length: before its kind, the name's length, the name and the last extension.
  const size_t list = lying.size() - 2 - 1 - 2 - 8 - 7;
  // Raises the list's length from 11 to 0x400B, which is 16,395. The record and handshake lengths
  // stay true, so there is nothing more to wait for.
  lying[list] = 0x40;
  EXPECT_EQ(readClientHello(lying.data(), lying.size(), name), HelloOutcome::malformed);
  // A handshake that says it is larger than any hello.
  Bytes huge = ymtest::clientHello("h.test");
  // This is the top byte of the 24-bit handshake length, which now claims more than 65,536 bytes.
  // The reader must refuse at once instead of asking for more.
  huge[6] = 0x01;
  EXPECT_EQ(readClientHello(huge.data(), huge.size(), name), HelloOutcome::malformed);
  // The lengths in this hello agree; the name itself is over the 255 bytes a DNS name may have.
  const std::string longName(300, 'a');
  const Bytes tooLong = ymtest::clientHello(longName);
  EXPECT_EQ(readClientHello(tooLong.data(), tooLong.size(), name), HelloOutcome::malformed);
}

// The field name counts in any case, spaces around the value and a port are dropped, and an IP
// address is no name. Input that may still become a request, such as GE, asks for more; a
// lower-case method is refused.
TEST(HttpHost, TheHostOfARequestHead) {
  struct Case {
    std::string head;
    HostOutcome outcome;
    const char* name;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: www.example.com\r\nAccept: */*\r\n\r\n", HostOutcome::name, "www.example.com"},
      {"POST /up HTTP/1.0\r\nUser-Agent: x\r\nhOsT:  Files.Example.NET:8080 \r\n\r\n", HostOutcome::name,
       "files.example.net"},
      {"GET / HTTP/1.1\r\nHost: 198.51.100.2:8000\r\n\r\n", HostOutcome::noName, ""},
      {"GET / HTTP/1.1\r\nHost: [2001:db8::2]:80\r\n\r\n", HostOutcome::noName, ""},
      {"GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", HostOutcome::noName, ""},
      {"GET / HTTP/1.1\r\nHost: <script>.test\r\n\r\n", HostOutcome::name, "\\060script\\062.test"},
      {"GET / HTTP/1.1\r\nHo", HostOutcome::needMore, ""},
      {"GE", HostOutcome::needMore, ""},
      {"\x16\x03\x01\x02\x00", HostOutcome::notHttp, ""},
      {"get / HTTP/1.1\r\n", HostOutcome::notHttp, ""},
      {"GET / SPDY/3\r\nHost: a.test\r\n\r\n", HostOutcome::notHttp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::string name;
    EXPECT_EQ(readHttpHost(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), name), c.outcome);
    EXPECT_EQ(name, c.name);
  }
  // A head that never ends within the bound gives up instead of waiting.
  std::string endless = "GET / HTTP/1.1\r\n";
  while (endless.size() < kMaxRequestHead + 100) endless += "X-Filler: aaaaaaaaaaaaaaaa\r\n";
  std::string name;
  EXPECT_EQ(readHttpHost(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), name),
            HostOutcome::noName);
}

// A final dot is dropped, and an empty label makes the whole name empty. The backslash is itself
// escaped, as \092, so that it can't be confused with the start of an escape.
TEST(HostName, ShownForms) {
  EXPECT_EQ(shownName("Api.Example.COM."), "api.example.com");
  EXPECT_EQ(shownName("a..b"), "");
  EXPECT_EQ(shownName(""), "");
  EXPECT_EQ(shownName("back\\slash.test"), "back\\092slash.test");
}

}  // namespace
