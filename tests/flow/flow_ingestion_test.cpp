// Building the stored rows of one batch: which increments are kept, the
// connection time and duration, and the zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tasks/flow_ingestion.h"
#include "ymapps/ymapps.h"

namespace ymnetflowaction {
namespace {

// A located address as the geo service answers it; counts the references the
// caller takes and drops.
class FakeLocation final : public ipgeo::IPGeoLocation {
 public:
  // The two text pointers are kept as given, not copied, so a caller must pass texts that outlive
  // the object; the tests pass string literals or null.
  FakeLocation(int32_t isPublic, const char* region, const char* country)
      : isPublic_(isPublic), region_(region), country_(country) {}
  // The map in FakeGeo owns the object, so neither this nor release() frees anything and a test
  // can still read the counters after the last release.
  void addRef() override { ++refs; ++addRefs; }
  int32_t release() override { return refs--; }
  // The flag is sticky: one read made while no reference is held turns it false for good, so a
  // test can check it once at the end instead of after each getter.
  int32_t isPublic() override { readWhileReferenced &= refs > 0; return isPublic_; }
  const char* region() override { readWhileReferenced &= refs > 0; return region_; }
  const char* country() override { readWhileReferenced &= refs > 0; return country_; }

  int refs = 0;
  // Only ever grows, unlike refs. Together they show that a reference was taken exactly once
  // (addRefs 1) and given back (refs 0); refs alone would also be 0 if none had been taken.
  int addRefs = 0;
  bool readWhileReferenced = true;

 private:
  int32_t isPublic_;
  const char* region_;
  const char* country_;
};

// Answers lookups from a table the test fills and records the address and flags of each call. An
// address not in the table gets a null answer.
class FakeGeo final : public ipgeo::IYmIPGeo {
 public:
  ipgeo::IPGeoLocation* lookup(const char* address, int32_t flags) override {
    lookups.push_back(address);
    flagsSeen.push_back(flags);
    // The pointer handed out refers to the entry inside the table, so the counters that zoneOf
    // changes are the ones the test reads later.
    auto it = table.find(address);
    return it == table.end() ? nullptr : &it->second;
  }
  std::map<std::string, FakeLocation> table;
  std::vector<std::string> lookups;
  std::vector<int32_t> flagsSeen;
};

struct ZoneCase {
  const char* address;
  const char* zone;
};

// A non-public address is local whatever its country text says. A public one in 中国 is named by its
// region, and one elsewhere by its country, so "California" is not used. A null or empty region, a
// null country and an address without an answer all give the unknown zone.
TEST(ZoneOf, NamesTheZoneOfEachKindOfAnswer) {
  FakeGeo geo;
  geo.table.emplace("10.0.0.1", FakeLocation(0, "", "局域网"));
  geo.table.emplace("1.2.3.4", FakeLocation(1, "广东", "中国"));
  geo.table.emplace("1.2.3.5", FakeLocation(1, "", "中国"));
  geo.table.emplace("1.2.3.6", FakeLocation(1, nullptr, "中国"));
  geo.table.emplace("8.8.8.8", FakeLocation(1, "California", "美国"));
  geo.table.emplace("9.9.9.9", FakeLocation(1, "x", nullptr));
  const ZoneCase cases[] = {
      {"10.0.0.1", "局域网络"}, {"1.2.3.4", "广东"},      {"1.2.3.5", "未知地区"}, {"1.2.3.6", "未知地区"},
      {"8.8.8.8", "美国"},      {"9.9.9.9", "未知地区"}, {"5.5.5.5", "未知地区"},
  };
  for (const ZoneCase& c : cases) EXPECT_EQ(zoneOf(c.address, &geo), c.zone) << c.address;
  // Seven cases must give seven zeros: one lookup for each address, with flags 0.
  EXPECT_EQ(geo.flagsSeen, std::vector<int32_t>(std::size(cases), 0));
  for (auto& [address, location] : geo.table) {
    EXPECT_EQ(location.addRefs, 1) << address;
    EXPECT_EQ(location.refs, 0) << address;
    EXPECT_TRUE(location.readWhileReferenced) << address;
  }
}

// The answer must not depend on the service: it is the same with a null service, and with a real
// one the list of lookups stays empty.
TEST(ZoneOf, TheBroadcastAddressIsLocalWithoutALookup) {
  FakeGeo geo;
  EXPECT_EQ(zoneOf("255.255.255.255", &geo), "局域网络");
  EXPECT_EQ(zoneOf("255.255.255.255", nullptr), "局域网络");
  EXPECT_TRUE(geo.lookups.empty());
}

TEST(ZoneOf, WithoutAServiceEveryOtherZoneIsUnknown) {
  EXPECT_EQ(zoneOf("8.8.8.8", nullptr), "未知地区");
  EXPECT_EQ(zoneOf("", nullptr), "未知地区");
}

// The elapsed time is an unsigned difference held between 1000 and 5000 ms. A link time equal to
// now gives 0 and is raised to 1000; one that is 1 ms later gives 2^64 - 1 and is cut to 5000.
TEST(DurationOf, ClampsTheElapsedTimeToOneToFiveSeconds) {
  const uint64_t now = 1700000000000ULL;
  const struct {
    uint64_t linkTime;
    uint64_t duration;
  } cases[] = {
      {now - 300, 1000},  {now - 1000, 1000}, {now - 1001, 1001}, {now - 2500, 2500},
      {now - 4999, 4999}, {now - 5000, 5000}, {now - 90000, 5000}, {now, 1000},
      {now + 1, 5000},    {now + 3000, 5000},  // a link time after now wraps to a huge difference
  };
  for (const auto& c : cases) EXPECT_EQ(durationOf(now, c.linkTime), c.duration) << now - c.linkTime;
}

// The file time counts 100 ns ticks, so the distance from epoch is divided by 10000, and the bias
// in minutes is then added as milliseconds. With bias -480 that takes off 28,800,000 ms. A file
// time before epoch counts as 0 ms, so 0 with bias 60 gives 3,600,000 and not a negative time.
TEST(LinkTimeOf, ConvertsALocalFileTimeToUtcMilliseconds) {
  const uint64_t epoch = 116444736000000000ULL;
  const struct {
    uint64_t fileTime;
    int32_t bias;
    uint64_t linkTime;
  } cases[] = {
      {epoch + 1700000000000ULL * 10000 + 9999, 0, 1700000000000ULL},  // whole milliseconds only
      {epoch + 1700000000000ULL * 10000, -480, 1700000000000ULL - 480 * 60000ULL},
      {epoch + 1700000000000ULL * 10000, 300, 1700000000000ULL + 300 * 60000ULL},
      {epoch, 60, 3600000},
      {0, 60, 3600000},
      {epoch - 1, 0, 0},
      {0, -480, static_cast<uint64_t>(-480LL * 60000)},  // east of UTC: negative, kept as its bits
  };
  for (const auto& c : cases) EXPECT_EQ(linkTimeOf(c.fileTime, c.bias), c.linkTime) << c.fileTime;
}

// Every other field keeps its default, so in the tests that use this the remote address decides
// whether a row is kept.
RealtimeFlowInc toRemote(const std::string& remoteIp) {
  RealtimeFlowInc inc;
  inc.remoteIp = remoteIp;
  return inc;
}

TEST(BuildIngestionRows, DropsLoopbackAndUnspecifiedInEveryWrittenForm) {
  struct Case {
    const char* remote;
    bool skipped;
  };
  const Case cases[] = {
      // IPv4 text: a leading match only.
      {"127.0.0.1", true},
      {"127.255.1.1", true},
      {"0.0.0.0", true},
      {"0.0.0.0.5", true},
      {"10.127.0.1", false},
      {"10.0.0.0", false},
      {"0.0.0.1", false},
      {"1270.0.0.1", false},
      {"", false},
      // IPv6 loopback and unspecified, however written.
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"0::1", true},
      {"::0001", true},
      {"::1%lo", true},
      {"::", true},
      {"0:0:0:0:0:0:0:0", true},
      // IPv4-mapped loopback and unspecified, in any case.
      {"::ffff:127.0.0.1", true},
      {"::FFFF:127.0.0.1", true},
      {"::Ffff:127.8.9.10", true},
      {"0:0:0:0:0:ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:0:0", true},
      // Everything else is kept.
      {"::2", false},
      {"::1:0", false},
      {"::10", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:128.0.0.1", false},
      {"::ffff:0.0.0.1", false},
      {"::127.0.0.1", false},
      {"fe80::1", false},
      {"2001:db8::1", false},
      {"1::", false},
      {":::1", false},
      {"::1::", false},
      {"::1x", false},
  };
  // All cases go into one batch, so the test also shows that dropping an increment neither
  // disturbs its neighbours nor changes the order of the kept rows.
  std::vector<RealtimeFlowInc> batch;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    batch.push_back(toRemote(c.remote));
    EXPECT_EQ(isSkippedRemote(c.remote), c.skipped) << c.remote;
    if (!c.skipped) expected.push_back(c.remote);
  }
  const IngestionRows rows = buildIngestionRows(batch, nullptr, 0, 1700000000000ULL);
  std::vector<std::string> kept;
  for (const NetflowActionModel& row : rows.netflows) kept.push_back(row.remote_ip);
  EXPECT_EQ(kept, expected);
  // Each kept increment gives one row in each of the three lists; nothing is merged here, although
  // the application ids are all the same.
  EXPECT_EQ(rows.appPorts.size(), kept.size());
  EXPECT_EQ(rows.domainZones.size(), kept.size());
}

// In the first address four groups are written, so "::" stands for the other four, bytes 4 to 11.
// In the second, the dotted part fills the last four bytes, after ff ff in bytes 10 and 11.
TEST(ParseIpv6, ReadsEveryTextFormAndRefusesTheRest) {
  uint8_t bytes[16];
  ASSERT_TRUE(parseIpv6("2001:DB8::a:1", bytes));
  const uint8_t expected[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1};
  EXPECT_TRUE(std::equal(bytes, bytes + 16, expected));
  ASSERT_TRUE(parseIpv6("::ffff:198.51.100.7", bytes));
  EXPECT_EQ(bytes[10], 0xff);
  EXPECT_EQ(bytes[12], 198);
  EXPECT_EQ(bytes[15], 7);
  // Among the refused forms are plain IPv4, a dotted part that is not last, a group of five
  // digits, a second "::", and "::" beside nine written groups.
  for (const char* bad : {"", ":", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::", "g::1",
                          "::1.2.3", "::1.2.3.256", "1.2.3.4", "::1.2.3.4:5", "1:2:3:4:5:6:7::8:9"}) {
    EXPECT_FALSE(parseIpv6(bad, bytes)) << bad;
  }
}

TEST(BuildIngestionRows, DropsAnIncrementWhoseApplicationIdHoldsANul) {
  RealtimeFlowInc valid = toRemote("198.51.100.7");
  valid.softwareId = "app.valid";
  RealtimeFlowInc withNul = valid;
  // The explicit length keeps the bytes from the NUL on: 9 letters, the NUL and "x" make 11.
  // Without it the string would end at the NUL and equal the valid id.
  withNul.softwareId = std::string("app.valid\0x", 11);
  RealtimeFlowInc trailingNul = valid;
  trailingNul.softwareId = std::string("app.valid\0", 10);
  const IngestionRows rows = buildIngestionRows({valid, withNul, trailingNul}, nullptr, 0, 1700000000000ULL);
  ASSERT_EQ(rows.netflows.size(), 1u);
  EXPECT_EQ(rows.netflows[0].appid, "app.valid");
  EXPECT_EQ(rows.appPorts.size(), 1u);
  EXPECT_EQ(rows.domainZones.size(), 1u);
  // Increments dropped for their id are counted, so the caller can tell them from those dropped
  // for their address.
  EXPECT_EQ(rows.unusableAppIds, 2u);
}

// The file holds counts as signed 64-bit integers: the largest of them is
// kept, anything above (how a negative published number also reads) is not.
TEST(BuildIngestionRows, DropsAnIncrementWhoseByteCountIsAboveTheSignedRange) {
  constexpr uint64_t kLargest = 9223372036854775807ULL;
  struct Counts {
    uint64_t sent, received;
    bool kept;
  };
  const Counts cases[] = {{kLargest, kLargest, true},          {kLargest + 1, 0, false},
                          {0, kLargest + 1, false},            {UINT64_MAX, 5, false},
                          {5, UINT64_MAX, false},              {0, 0, true}};
  std::vector<RealtimeFlowInc> batch;
  std::vector<uint64_t> keptSent;
  for (const Counts& c : cases) {
    RealtimeFlowInc inc = toRemote("198.51.100.9");
    inc.sent = c.sent;
    inc.received = c.received;
    batch.push_back(inc);
    if (c.kept) keptSent.push_back(c.sent);
  }
  const IngestionRows rows = buildIngestionRows(batch, nullptr, 0, 1700000000000ULL);
  std::vector<uint64_t> storedSent;
  for (const NetflowActionModel& flow : rows.netflows) storedSent.push_back(flow.send_flow);
  EXPECT_EQ(storedSent, keptSent);
  EXPECT_EQ(rows.appPorts.size(), keptSent.size());
  EXPECT_EQ(rows.domainZones.size(), keptSent.size());
  EXPECT_EQ(rows.unusableByteCounts, 4u);
  EXPECT_EQ(rows.unusableAppIds, 0u);
}

// The address check comes before the zone lookup, so the service is not asked about a dropped
// increment. "127.1" is dropped too, since only the leading "127." is matched.
TEST(BuildIngestionRows, ABatchOfOnlySkippedAddressesGivesNoRows) {
  FakeGeo geo;
  const IngestionRows rows =
      buildIngestionRows({toRemote("127.0.0.1"), toRemote("0.0.0.0"), toRemote("127.1")}, &geo, 0, 1);
  EXPECT_TRUE(rows.netflows.empty());
  EXPECT_TRUE(rows.appPorts.empty());
  EXPECT_TRUE(rows.domainZones.empty());
  EXPECT_TRUE(geo.lookups.empty());
}

TEST(BuildIngestionRows, FillsEachKindOfRowFromTheIncrement) {
  FakeGeo geo;
  geo.table.emplace("8.8.8.8", FakeLocation(1, "California", "美国"));
  RealtimeFlowInc inc;
  inc.softwareId = "com.example.app";
  inc.sent = 1000;
  inc.received = 2000;
  inc.sendRate = 7;
  inc.recvRate = 8;
  inc.pid = 4242;
  const uint64_t now = 1700000010000ULL;
  // Builds the local file time backwards from the wanted result: 2500 ms before now, less the 60
  // minutes of bias. The conversion adds the 3,600,000 ms again, giving a link time of now - 2500
  // and a duration of 2500, inside the limits and so unclamped.
  inc.timestamp = 116444736000000000ULL + (now - 2500 - 60 * 60000ULL) * 10000;  // local = UTC - 1 h
  inc.ipFamily = 2;
  inc.protocol = 6;
  inc.localIp = "192.168.1.5";
  inc.localPort = 50123;
  inc.remoteIp = "8.8.8.8";
  inc.remotePort = 443;

  const IngestionRows rows = buildIngestionRows({inc}, &geo, 60, now);
  ASSERT_EQ(rows.netflows.size(), 1u);
  const NetflowActionModel& flow = rows.netflows[0];
  EXPECT_EQ(flow.id, 0u);
  EXPECT_EQ(flow.timestamp, now);
  EXPECT_EQ(flow.link_time, now - 2500);
  EXPECT_EQ(flow.appid, "com.example.app");
  EXPECT_EQ(flow.local_ip, "192.168.1.5");
  EXPECT_EQ(flow.local_port, 50123);
  EXPECT_EQ(flow.remote_ip, "8.8.8.8");
  EXPECT_EQ(flow.remote_port, 443);
  // The domain column carries the remote address itself, here and in the two other kinds of row.
  EXPECT_EQ(flow.domain, "8.8.8.8");
  EXPECT_EQ(flow.zone, "美国");
  EXPECT_EQ(flow.pid, 4242u);
  EXPECT_EQ(flow.family, 2);
  EXPECT_EQ(flow.prot, 6);
  EXPECT_EQ(flow.end_time, now);
  EXPECT_EQ(flow.duration, 2500u);
  EXPECT_EQ(flow.send_flow, 1000u);
  EXPECT_EQ(flow.recv_flow, 2000u);
  EXPECT_EQ(flow.remote_ip_type, 0);

  ASSERT_EQ(rows.appPorts.size(), 1u);
  EXPECT_EQ(rows.appPorts[0].id, 0u);
  EXPECT_EQ(rows.appPorts[0].timestamp, now);
  EXPECT_EQ(rows.appPorts[0].appid, "com.example.app");
  EXPECT_EQ(rows.appPorts[0].domain, "8.8.8.8");
  EXPECT_EQ(rows.appPorts[0].port, 443);

  ASSERT_EQ(rows.domainZones.size(), 1u);
  EXPECT_EQ(rows.domainZones[0].id, 0u);
  EXPECT_EQ(rows.domainZones[0].timestamp, now);
  EXPECT_EQ(rows.domainZones[0].appid, "com.example.app");
  EXPECT_EQ(rows.domainZones[0].domain, "8.8.8.8");
  EXPECT_EQ(rows.domainZones[0].zone, "美国");
}

// A file time of 0 counts as 0 ms, so only the bias is left. With -480 the link time wraps to 2^64
// - 28,800,000, and now minus that wraps back to now + 28,800,000, still far over the 5000 limit.
TEST(BuildIngestionRows, TimestampZeroGivesTheBiasAndTheLongestDuration) {
  const uint64_t now = 1700000000000ULL;
  for (const int32_t bias : {-480, 0, 300}) {
    const IngestionRows rows = buildIngestionRows({toRemote("8.8.8.8")}, nullptr, bias, now);
    ASSERT_EQ(rows.netflows.size(), 1u);
    EXPECT_EQ(rows.netflows[0].link_time, static_cast<uint64_t>(int64_t{bias} * 60000)) << bias;
    EXPECT_EQ(rows.netflows[0].duration, 5000u) << bias;
    EXPECT_EQ(rows.netflows[0].zone, "未知地区");
  }
}

}  // namespace
}  // namespace ymnetflowaction
