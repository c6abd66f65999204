// The reader of the published increments: field rules, array handling, the
// read loop against a store that changes under it, and its log line.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_base.h"
#include "fake_store.h"
#include "ymcore/ymlog.h"
#include "ymnetflow/ymnetflowdata.h"

namespace {

using ymtest::FakeStore;

// Ties the fields into a tuple of references, so two records compare in one expectation. The
// record must outlive the tuple, and a field added to RealtimeFlowInc has to be added here too or
// these tests will not compare it.
auto fields(const RealtimeFlowInc& r) {
  return std::tie(r.softwareId, r.sent, r.received, r.sendRate, r.recvRate, r.pid, r.timestamp, r.ipFamily,
                  r.protocol, r.localIp, r.localPort, r.remoteIp, r.remotePort);
}

// Starts from a default record and changes only what the case names, so comparing whole records
// also proves that no other field was touched. The parameter is a plain function pointer, so the
// lambdas passed in cannot capture.
RealtimeFlowInc only(void (*set)(RealtimeFlowInc&)) {
  RealtimeFlowInc r;
  set(r);
  return r;
}

// The element is the text of a single JSON object; the test puts the array brackets round it.
struct FieldCase {
  const char* name;
  const char* element;
  RealtimeFlowInc expected;
};

// GoogleTest finds this overload by argument type and prints the JSON text in a failure instead of
// the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.element; }

class FieldReading : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldReading, GivesTheFieldItsValueOrItsDefault) {
  const FieldCase& c = GetParam();
  std::vector<RealtimeFlowInc> out;
  ASSERT_TRUE(YmNetFlowData::parseIncrements(std::string("[") + c.element + "]", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(fields(out[0]), fields(c.expected)) << c.element;
}

// Some values worked out: port 70000 keeps its low 16 bits, 4464; protocol 300 keeps its low 8,
// 44; port -1 becomes 65535; pid -3.7 is cut to -3 and stored as 2^64 - 3. The float 1e19 would
// fit an unsigned 64-bit field but is beyond the signed range, and still gives 0. The integer
// 18446744073709551615 must survive exactly, which a detour through double would not allow.
INSTANTIATE_TEST_SUITE_P(
    Increments, FieldReading,
    ::testing::Values(
        FieldCase{"FractionalPortIsTruncated",
                  R"({"localPort": 8080.9})", only([](RealtimeFlowInc& r) { r.localPort = 8080; })},
        FieldCase{"TrueIsOne", R"({"protocol": true})", only([](RealtimeFlowInc& r) { r.protocol = 1; })},
        FieldCase{"FalseIsZero",
                  R"({"ipFamily": false, "remotePort": true})",
                  only([](RealtimeFlowInc& r) { r.remotePort = 1; })},
        FieldCase{"NumberInAStringIsIgnored", R"({"ulSendedSize": "12345"})", only([](RealtimeFlowInc&) {})},
        FieldCase{"StringField",
                  R"({"remoteIP": "10.0.0.1"})", only([](RealtimeFlowInc& r) { r.remoteIp = "10.0.0.1"; })},
        // Narrowing keeps the low bits, as an integer conversion does.
        FieldCase{"PortKeepsLowBits",
                  R"({"localPort": 70000})", only([](RealtimeFlowInc& r) { r.localPort = 70000 & 0xFFFF; })},
        FieldCase{"ProtocolKeepsLowBits",
                  R"({"protocol": 300})", only([](RealtimeFlowInc& r) { r.protocol = 300 & 0xFF; })},
        FieldCase{"NegativePortWraps",
                  R"({"remotePort": -1})", only([](RealtimeFlowInc& r) { r.remotePort = 0xFFFF; })},
        FieldCase{"FractionalPortKeepsLowBits",
                  R"({"localPort": 70000.5})", only([](RealtimeFlowInc& r) { r.localPort = 70000 & 0xFFFF; })},
        // Floating-point values with no 64-bit integer counterpart give 0.
        FieldCase{"HugeFloatsAreZero",
                  R"({"ulSendedSize": 1e300, "pid": -1e30, "remotePort": 1e300})", only([](RealtimeFlowInc&) {})},
        FieldCase{"FloatBeyondSixtyFourBitsIsZero", R"({"timestamp": 1e19})", only([](RealtimeFlowInc&) {})},
        FieldCase{"FloatsAreTruncated", R"({"ulRecvedSize": 12.9, "pid": -3.7})",
                  only([](RealtimeFlowInc& r) { r.received = 12; r.pid = static_cast<uint64_t>(-3); })},
        FieldCase{"SixtyFourBitExtremes", R"({"ulRecvedSize": 18446744073709551615, "pid": -1})",
                  only([](RealtimeFlowInc& r) { r.received = UINT64_MAX; r.pid = UINT64_MAX; })},
        // 64-bit fields do not take booleans; strings only take strings.
        FieldCase{"WrongTypesAreIgnored",
                  R"({"ulSendRate": true, "softwareID": 42, "localIP": null, "remoteIP": ["a"]})",
                  only([](RealtimeFlowInc&) {})},
        FieldCase{"ContainersAreIgnored",
                  R"({"remotePort": [1], "localPort": {"v": 1}, "ipFamily": null, "protocol": "6"})",
                  only([](RealtimeFlowInc&) {})},
        FieldCase{"EveryField", R"({"softwareID": "app\u00e9", "ulSendedSize": 1, "ulRecvedSize": 2, "ulSendRate": 3,
                      "ulRecvRate": 4, "pid": 5, "timestamp": 133500000000000000, "ipFamily": 2,
                      "protocol": 6, "localIP": "192.168.1.2", "localPort": 50000,
                      "remoteIP": "8.8.8.8", "remotePort": 443, "extra": [1, 2]})",
                  only([](RealtimeFlowInc& r) {
                    r.softwareId = "app\xc3\xa9";
                    r.sent = 1;
                    r.received = 2;
                    r.sendRate = 3;
                    r.recvRate = 4;
                    r.pid = 5;
                    r.timestamp = 133500000000000000ULL;
                    r.ipFamily = 2;
                    r.protocol = 6;
                    r.localIp = "192.168.1.2";
                    r.localPort = 50000;
                    r.remoteIp = "8.8.8.8";
                    r.remotePort = 443;
                  })}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Elements of other types are passed over without failing the list, and the objects around them
// keep their order.
TEST(ParseIncrements, SkipsElementsThatAreNotObjects) {
  std::vector<RealtimeFlowInc> out;
  ASSERT_TRUE(YmNetFlowData::parseIncrements(
      R"([42, {"remoteIP": "a"}, "x", null, [1], {"remoteIP": "b"}, true])", out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].remoteIp, "a");
  EXPECT_EQ(out[1].remoteIp, "b");
}

TEST(ParseIncrements, AnEmptyArrayIsAListOfNothing) {
  // Starts with three records, so the test shows that a successful parse replaces the old contents
  // and does not append to them.
  std::vector<RealtimeFlowInc> out(3);
  ASSERT_TRUE(YmNetFlowData::parseIncrements("[]", out));
  EXPECT_TRUE(out.empty());
}

// The output may be replaced only once the whole text has been accepted, so a caller that gets
// false still holds its earlier list.
TEST(ParseIncrements, RefusesAnythingButAnArrayAndLeavesTheOutputAlone) {
  // The 5000 balanced brackets are well-formed JSON and are refused for their depth alone.
  // Comments, a trailing comma and a second value after the array are refused as well.
  const std::string refused[] = {
      R"({"remoteIP": "a"})", "not json", "42", "\"[]\"", "[1, 2", "[] []", "[/* note */]", "[1,]",
      "[\"\xff\xfe\"]",                      // invalid UTF-8 in a string
      std::string(300000, '['),              // deep nesting
      std::string(5000, '[') + std::string(5000, ']'),
      "[" + std::string(1000, '{') + "",
  };
  for (const std::string& text : refused) {
    std::vector<RealtimeFlowInc> out(1);
    out[0].remoteIp = "kept";
    // Only the first 40 characters go into the message, because one of the texts is 300,000
    // characters long.
    EXPECT_FALSE(YmNetFlowData::parseIncrements(text, out)) << text.substr(0, 40);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].remoteIp, "kept");
  }
}

// A depth of 100 is accepted, even in a member the reader does not use. Brackets inside a string
// are text and must not count towards the depth.
TEST(ParseIncrements, ModestNestingInsideAnElementIsStillRead) {
  std::vector<RealtimeFlowInc> out;
  const std::string deepValue = std::string(100, '[') + std::string(100, ']');
  ASSERT_TRUE(YmNetFlowData::parseIncrements(
      R"([{"remoteIP": "a", "extra": )" + deepValue + R"(, "brackets": "[[[[{{{{"}])", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].remoteIp, "a");
}

// GoogleTest builds a new fixture object for each test, so env_ is set up anew every time.
class ReadIncrements : public ::testing::Test {
 protected:
  // The reader logs and attaches to the shared store.
  ymtest::FakeBase env_{ymtest::FakeBase::kWriteLog | ymtest::FakeBase::kSharedStoreExports};
};

TEST_F(ReadIncrements, WithoutAStoreThereIsNothing) {
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(nullptr, out));
  EXPECT_TRUE(env_.logs().empty());
}

// The read stops after the first call to the store, the one asking for the length, so just one key
// is recorded and no log line is written.
TEST_F(ReadIncrements, NoStoredTextIsFalseAndLogsNothing) {
  FakeStore store;
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(&store, out));
  EXPECT_TRUE(env_.logs().empty());
  ASSERT_EQ(store.keys.size(), 1u);
  EXPECT_EQ(store.keys[0], "netflow-realtime-list-inc");
}

TEST_F(ReadIncrements, AnEmptyArrayIsTrueWithOneLogLineCarryingTheText) {
  FakeStore store("[]");
  std::vector<RealtimeFlowInc> out;
  EXPECT_TRUE(YmNetFlowData::readIncrements(&store, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(env_.messages(ym::log::kInfo),
            std::vector<std::string>{"read realtime flow inc, jsonData: [] \n"});
}

// The text is logged before it is parsed, so a refused text leaves its line in the log too.
TEST_F(ReadIncrements, TextThatIsNotAListIsLoggedAndRefused) {
  FakeStore store(R"({"remoteIP": "a"})");
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(&store, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(env_.messages(ym::log::kInfo).size(), 1u);
}

// Reading does not consume the list: the stored text stays as it was, and a caller polling faster
// than the producer publishes gets the same increments again.
TEST_F(ReadIncrements, TwoCallsWithoutANewPublicationGiveTheSameRecords) {
  FakeStore store(R"([{"remoteIP": "10.0.0.1", "localPort": 80}, {"softwareID": "b", "pid": 7}])");
  std::vector<RealtimeFlowInc> first, second;
  ASSERT_TRUE(YmNetFlowData::readIncrements(&store, first));
  ASSERT_TRUE(YmNetFlowData::readIncrements(&store, second));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(fields(first[i]), fields(second[i]));
  EXPECT_EQ(store.stored, R"([{"remoteIP": "10.0.0.1", "localPort": 80}, {"softwareID": "b", "pid": 7}])");
}

// The longest text the store holds: one increment padded to the size of the
// producer's shared region.
std::string longestList() {
  std::string text = R"([{"remoteIP": "4.4.4.4"})";
  // Spaces are legal between JSON tokens, so the padding leaves the list valid. The text is filled
  // up to 10485759 bytes and the closing bracket makes it 10485760.
  text.resize(10485760 - 1, ' ');
  return text + "]";
}

// The two texts stand for a publication that lands between the reader's two calls to the store;
// parsed and remoteIps describe what must come out for the second one.
struct RepublishCase {
  const char* name;
  std::string asked;   // what the length query sees
  std::string copied;  // what the copy gets, published in between
  bool parsed;
  std::vector<std::string> remoteIps;
};

void PrintTo(const RepublishCase& c, std::ostream* os) { *os << c.name; }

class Republished : public ::testing::TestWithParam<RepublishCase> {
 protected:
  // The reader logs and attaches to the shared store.
  ymtest::FakeBase env_{ymtest::FakeBase::kWriteLog | ymtest::FakeBase::kSharedStoreExports};
};

// Whatever is published between the two calls is what the copy gets, and it
// is taken whole: two calls, never more.
TEST_P(Republished, TheCopyIsReadWholeUpToItsEnd) {
  const RepublishCase& c = GetParam();
  FakeStore store(c.asked);
  // The store answers successive calls with these texts, so the length query and the copy see
  // different publications.
  store.upcoming = {c.asked, c.copied};
  std::vector<RealtimeFlowInc> out;
  // getValue takes no buffer size, so the buffer has to hold the longest text whatever the query
  // said: in one case the query sees 2 bytes and the copy brings 10485760. After a shorter copy,
  // nothing beyond its end may be parsed.
  EXPECT_EQ(YmNetFlowData::readIncrements(&store, out), c.parsed);
  std::vector<std::string> remoteIps;
  for (const RealtimeFlowInc& r : out) remoteIps.push_back(r.remoteIp);
  EXPECT_EQ(remoteIps, c.remoteIps);
  // The first call passes no buffer and only asks for the length; the second one copies. A changed
  // length does not lead to a retry.
  EXPECT_EQ(store.copies, (std::vector<bool>{false, true}));
}

INSTANTIATE_TEST_SUITE_P(
    BetweenTheTwoCalls, Republished,
    ::testing::Values(
        RepublishCase{"Longer", R"([{"remoteIP": "1.1.1.1"}])", R"([{"remoteIP": "2.2.2.2"}, {"remoteIP": "3.3.3.3"}])",
                      true, {"2.2.2.2", "3.3.3.3"}},
        RepublishCase{"Shorter", R"([{"remoteIP": "2.2.2.2"}, {"remoteIP": "3.3.3.3"}])",
                      R"([{"remoteIP": "1.1.1.1"}])", true, {"1.1.1.1"}},
        RepublishCase{"TheLongestTheStoreHolds", "[]", longestList(), true, {"4.4.4.4"}},
        RepublishCase{"Removed", R"([{"remoteIP": "1.1.1.1"}])", "", false, {}}),
    [](const ::testing::TestParamInfo<RepublishCase>& info) { return std::string(info.param.name); });

// One buffer serves every read: a text is read as it is, whatever longer
// text, or bytes after a NUL, an earlier read copied.
TEST_F(ReadIncrements, EachReadSeesItsOwnTextWhateverAnEarlierOneLeft) {
  const std::string texts[] = {
      longestList(),
      R"([{"remoteIP": "1.1.1.1"}])",
      std::string("[{\"remoteIP\": \"2.2.2.2\"}]\0[{\"remoteIP\": \"9.9.9.9\"}, {\"remoteIP\": \"9.9.9.9\"}]", 76),
      "[]",
      R"([{"remoteIP": "3.3.3.3"}, {"remoteIP": "4.4.4.4"}])",
      longestList(),
      R"([{"remoteIP": "5.5.5.5"}])",
  };
  const std::vector<std::string> expected[] = {
      {"4.4.4.4"}, {"1.1.1.1"}, {"2.2.2.2"}, {}, {"3.3.3.3", "4.4.4.4"}, {"4.4.4.4"}, {"5.5.5.5"},
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    FakeStore store(texts[i]);
    std::string copied;
    ASSERT_TRUE(YmNetFlowData::readPublishedText(store, copied)) << i;
    EXPECT_EQ(copied, texts[i].substr(0, texts[i].find('\0'))) << i;
    std::vector<RealtimeFlowInc> out;
    ASSERT_TRUE(YmNetFlowData::parseIncrements(copied, out)) << i;
    std::vector<std::string> remoteIps;
    for (const RealtimeFlowInc& r : out) remoteIps.push_back(r.remoteIp);
    EXPECT_EQ(remoteIps, expected[i]) << i;
  }
}

TEST_F(ReadIncrements, TheTextEndsAtAnEmbeddedNul) {
  // The length 27 is 19 bytes of JSON, the NUL and 7 bytes of garbage. Both the parser and the log
  // line must stop at the NUL.
  FakeStore store(std::string("[{\"remoteIP\": \"a\"}]\0garbage", 27));
  std::vector<RealtimeFlowInc> out;
  ASSERT_TRUE(YmNetFlowData::readIncrements(&store, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(env_.messages(ym::log::kInfo),
            std::vector<std::string>{"read realtime flow inc, jsonData: [{\"remoteIP\": \"a\"}] \n"});
}

// The stored length is 3, so the copy does take place, but the text ends at its first byte. The
// log line is still written, with nothing between its two spaces.
TEST_F(ReadIncrements, ATextStartingWithNulIsLoggedAsEmptyAndRefused) {
  FakeStore store(std::string("\0[]", 3));
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(&store, out));
  EXPECT_EQ(env_.messages(ym::log::kInfo),
            std::vector<std::string>{"read realtime flow inc, jsonData:  \n"});
}

// A store claiming more than the shared region can hold is broken; nothing is
// allocated for it.
class HugeLengthStore final : public FakeStore {
 public:
  // The base call is kept so that the key is still recorded; only the returned length is replaced.
  size_t getValue(const char* key, char* buffer) override {
    FakeStore::getValue(key, buffer);
    return SIZE_MAX;
  }
};

TEST_F(ReadIncrements, AnAbsurdStoredLengthIsRefused) {
  HugeLengthStore store;
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(&store, out));
  // One recorded key means the read gave up after the length query and made no copy.
  EXPECT_EQ(store.keys.size(), 1u);
}

TEST_F(ReadIncrements, TenMebibytesOfNoiseCostALogLineAndNoRecords) {
  std::string noise(10485760, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. Setting the
  // lowest bit makes each byte odd; a zero byte would end the text early and leave most of the
  // noise unread.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) | 1);  // never NUL
  }
  // Makes the text open like a list, so it cannot be turned away merely for its first character.
  noise[0] = '[';
  FakeStore store(noise);
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(YmNetFlowData::readIncrements(&store, out));
  EXPECT_EQ(env_.messages(ym::log::kInfo).size(), 1u);
}

// The one reader of the process attaches at its first use, in order, and
// keeps one reference on each object.
TEST_F(ReadIncrements, TheInstanceAttachesOnceWithOneReferenceEach) {
  // Both fakes are static because the process-wide reader keeps its references after this test
  // ends; locals would leave it with dangling pointers.
  static ymtest::FakeSharedMemory memory;
  static FakeStore store(R"([{"remoteIP": "9.9.9.9"}])");
  // The fakes must be in place before the first instance() call, since that is when the reader
  // attaches. The other tests in this file use only static functions of the class and so do not
  // trigger it early.
  env_.sharedMemory = &memory;
  env_.store = &store;

  YmNetFlowData& reader = YmNetFlowData::instance();
  EXPECT_EQ(&YmNetFlowData::instance(), &reader);
  // The list is compared whole after two instance() calls, so it proves both the order, shared
  // memory before store, and that the second call attached nothing.
  EXPECT_EQ(env_.calls(),
            (std::vector<std::string>{"openSharedMemory:Global\\com.tarnwick.ymnetflow:10485760",
                                      "mmkvWithID:com.tarnwick.netflow:2::"}));
  EXPECT_EQ(memory.addRefs, 1);
  EXPECT_EQ(store.addRefs, 1);
  EXPECT_EQ(memory.releases + store.releases, 0);

  std::vector<RealtimeFlowInc> out;
  ASSERT_TRUE(reader.getRealtimeNetFlowInc(out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].remoteIp, "9.9.9.9");
}

}  // namespace
