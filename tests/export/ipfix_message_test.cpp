// IPFIX messages byte by byte against RFC 7011's layout and the element
// numbers of IANA's registry, written out here by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ipfix_message.h"

namespace netflowhost {
namespace {

uint32_t read16(const std::string& m, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(m[at]) << 8 | static_cast<unsigned char>(m[at + 1]));
}
uint32_t read32(const std::string& m, size_t at) { return read16(m, at) << 16 | read16(m, at + 2); }

FlowRecord v4Record(uint64_t sent, const std::string& application = "app.browser") {
  FlowRecord r;
  r.local = {198, 51, 100, 1};
  r.remote = {203, 0, 113, 7};
  r.localPort = 40000;
  r.remotePort = 443;
  r.protocol = 6;
  r.sentBytes = sent;
  r.sentPackets = 3;
  r.receivedBytes = 900;
  r.receivedPackets = 2;
  r.startMs = 1700000000123;
  r.endMs = 1700000001123;
  r.pid = 4242;
  r.application = application;
  r.executable = "/usr/lib/browser/browser";
  return r;
}

TEST(IpfixMessage, TheTemplateSetNamesTheRegistrysElements) {
  const std::string set = ipfixTemplateSet();
  // Set 2 (templates); per field: element (enterprise bit 0x8000), length,
  // and the enterprise number after an enterprise element.
  const std::vector<uint32_t> v4 = {256, 14,                                   // template id, field count
                                    8, 4, 12, 4, 7, 2, 11, 2, 4, 1, 1, 8, 2, 8,  //
                                    0x8001, 8, 29305, 0x8002, 8, 29305,         // RFC 5103 reverse counts
                                    152, 8, 153, 8, 0x8001, 4, 32473,           //
                                    96, 65535, 0x8002, 65535, 32473};
  const std::vector<uint32_t> v6 = [&] {
    std::vector<uint32_t> f = v4;
    f[0] = 257;
    f[2] = 27;
    f[3] = 16;
    f[4] = 28;
    f[5] = 16;
    return f;
  }();
  ASSERT_EQ(read16(set, 0), 2u);
  ASSERT_EQ(read16(set, 2), set.size());
  size_t at = 4;
  for (const auto* fields : {&v4, &v6}) {
    for (size_t i = 0; i < fields->size(); ++i) {
      const uint32_t expected = (*fields)[i];
      const bool enterpriseNumber = expected == 29305 || expected == 32473;
      const uint32_t got = enterpriseNumber ? read32(set, at) : read16(set, at);
      EXPECT_EQ(got, expected) << "field word " << i;
      at += enterpriseNumber ? 4 : 2;
    }
  }
  EXPECT_EQ(at, set.size());
}

TEST(IpfixMessage, AMessageCarriesItsHeaderTemplatesAndOneRecordPerConnection) {
  IpfixPacker packer(7, 1400);
  const std::vector<std::string> messages = packer.pack({v4Record(100)}, true, 1700000002);
  ASSERT_EQ(messages.size(), 1u);
  const std::string& m = messages[0];
  EXPECT_EQ(read16(m, 0), 10u);  // version
  EXPECT_EQ(read16(m, 2), m.size());
  EXPECT_EQ(read32(m, 4), 1700000002u);  // export time
  EXPECT_EQ(read32(m, 8), 0u);           // no data record before this message
  EXPECT_EQ(read32(m, 12), 7u);          // observation domain
  const size_t data = 16 + ipfixTemplateSet().size();
  EXPECT_EQ(read16(m, data), 256u);
  EXPECT_EQ(read16(m, data + 2), m.size() - data);
  const std::string record = m.substr(data + 4);
  const std::string expected = std::string("\xC6\x33\x64\x01\xCB\x00\x71\x07\x9C\x40\x01\xBB\x06", 13) +
                               std::string("\0\0\0\0\0\0\0\x64", 8) + std::string("\0\0\0\0\0\0\0\x03", 8) +
                               std::string("\0\0\0\0\0\0\x03\x84", 8) + std::string("\0\0\0\0\0\0\0\x02", 8) +
                               std::string("\0\0\x01\x8B\xCF\xE5\x68\x7B", 8) +
                               std::string("\0\0\x01\x8B\xCF\xE5\x6C\x63", 8) + std::string("\0\0\x10\x92", 4) +
                               "\x0b" "app.browser" "\x18" "/usr/lib/browser/browser";
  EXPECT_EQ(record, expected);
  EXPECT_EQ(packer.sequence(), 1u);
}

TEST(IpfixMessage, ManyRecordsSplitIntoMessagesWithinTheBoundAndNumberedInOrder) {
  IpfixPacker packer(1, 1400);
  std::vector<FlowRecord> records;
  for (int i = 0; i < 500; ++i) {
    FlowRecord r = v4Record(static_cast<uint64_t>(i));
    if (i % 3 == 0) {
      r.v6 = true;
      r.local = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    }
    records.push_back(r);
  }
  const std::vector<std::string> messages = packer.pack(records, false, 1);
  ASSERT_GT(messages.size(), 1u);
  uint32_t before = 0;
  size_t v4 = 0, v6 = 0;
  for (const std::string& m : messages) {
    EXPECT_LE(m.size(), 1400u);
    EXPECT_EQ(read16(m, 2), m.size());
    EXPECT_EQ(read32(m, 8), before);
    // Walk the data sets; each record is counted by its fixed part.
    uint32_t inMessage = 0;
    for (size_t at = 16; at < m.size();) {
      const uint32_t id = read16(m, at);
      const uint32_t length = read16(m, at + 2);
      ASSERT_TRUE(id == 256 || id == 257);
      ASSERT_GE(length, 4u);
      for (size_t r = at + 4; r < at + length;) {
        const size_t fixed = id == 256 ? 4 + 4 + 5 + 48 : 16 + 16 + 5 + 48;
        r += fixed + 4;
        r += 1 + static_cast<unsigned char>(m[r]);
        r += 1 + static_cast<unsigned char>(m[r]);
        ++inMessage;
        (id == 256 ? v4 : v6) += 1;
      }
      at += length;
    }
    before += inMessage;
  }
  EXPECT_EQ(before, 500u);
  EXPECT_EQ(v6, 167u);
  EXPECT_EQ(v4, 333u);
  EXPECT_EQ(packer.sequence(), 500u);
  packer.restartSession();
  EXPECT_EQ(packer.sequence(), 0u);
}

TEST(IpfixMessage, LongTextsAreCutAtACharactersEdgeAndUseTheLongLengthForm) {
  IpfixPacker packer(1, 4000);
  FlowRecord r = v4Record(1);
  r.executable = "/" + std::string(2000, 'x');
  r.application.clear();
  for (int i = 0; i < 400; ++i) r.application += "广";  // three bytes each
  const std::vector<std::string> messages = packer.pack({r}, false, 1);
  ASSERT_EQ(messages.size(), 1u);
  const std::string& m = messages[0];
  const size_t text = 16 + 4 + 4 + 4 + 5 + 48 + 4;
  ASSERT_EQ(static_cast<unsigned char>(m[text]), 255);
  const uint32_t length = read16(m, text + 1);
  EXPECT_EQ(length, 999u);  // 1000 is the bound, 999 the last edge below it
  EXPECT_EQ(m.substr(text + 3, 3), "广");
  const size_t path = text + 3 + length;
  ASSERT_EQ(static_cast<unsigned char>(m[path]), 255);
  EXPECT_EQ(read16(m, path + 1), 1000u);
}

TEST(IpfixMessage, TemplatesAloneMakeAMessageOfTheirOwn) {
  IpfixPacker packer(1, 1400);
  const std::vector<std::string> messages = packer.pack({}, true, 5);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].size(), 16 + ipfixTemplateSet().size());
  EXPECT_TRUE(packer.pack({}, false, 5).empty());
}

}  // namespace
}  // namespace netflowhost
