// Privacy event counts through a session of the event-log stand-in: the
// statement, the inclusive range, the counting by "srcAppId", the log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agg_scene.h"
#include "tasks/privacy_log.h"
#include "ym/json_nesting.h"
#include "ymcore_control.h"
#include "ymevents_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

const std::string kApp = "com.example.browser";
// The range spans 3599 ms and both ends belong to it, because the statement selects with
// `between`. Tests that step one millisecond past either bound therefore expect the event to drop
// out.
const int64_t kFrom = 1'700'000'000'000;
const int64_t kTo = 1'700'000'003'599;

// The buffer starts zeroed, so the result is an empty string if the control writes nothing. 512
// bytes is ample for the statement, which runs to roughly 130 characters.
std::string lastQuery() {
  char buffer[512] = {};
  ymevents_ctl_lastQuery(buffer, sizeof buffer);
  return buffer;
}

class PrivacyTest : public ::testing::Test {
 protected:
  // Log and events are emptied before the session opens, so counts and messages seen by a test
  // come from that test alone. The added reference is the fixture's own, and TearDown gives it
  // back.
  void SetUp() override {
    ymcore_ctl_reset();
    ymcore_ctl_clear_log();
    ymevents_ctl_clearRefusals();
    ymevents_ctl_clearEvents(kUser.c_str());
    session_ = openQuerySession(kUser.c_str());
    ASSERT_NE(session_, nullptr);
    session_->addRef();
  }
  // The two live counts are read only after the session is released. A row or result set that
  // countPrivacyEvents failed to release fails whichever test leaked it.
  void TearDown() override {
    session_->release();
    EXPECT_EQ(ymevents_ctl_liveRows(), 0);
    EXPECT_EQ(ymevents_ctl_liveResultSets(), 0);
  }
  // The default source is the one the statement filters on, so a test names another source only to
  // be filtered out. A failed ASSERT here leaves this helper, not the calling test.
  static void add(int32_t status, int64_t time, const char* detail, int32_t source = 4) {
    ASSERT_EQ(ymevents_ctl_addEvent(kUser.c_str(), source, status, time, detail), 1);
  }
  static std::string detailOf(const std::string& appId) { return "{\"srcAppId\":\"" + appId + "\"}"; }
  // Starts from an empty map, so the answer holds this call's events only. countPrivacyEvents
  // itself adds to whatever the map already holds.
  PrivacyCounts count(int status, int64_t from = kFrom, int64_t to = kTo) {
    PrivacyCounts counts;
    countPrivacyEvents(session_, counts, status, from, to);
    return counts;
  }

  ymevents::EventQuerySession* session_ = nullptr;
};

TEST(PrivacyStatement, HoldsTheStatusAndBothBoundsAsPlainDecimals) {
  EXPECT_EQ(privacyEventsStatement(3, kFrom, kTo),
            "select * from events where event_source = 4 and action_status = 3 and (event_time between "
            "1700000000000 and 1700000003599)");
  // A negative lower bound must keep its sign, which an unsigned conversion would turn into a huge
  // number.
  EXPECT_EQ(privacyEventsStatement(4, -5, 0),
            "select * from events where event_source = 4 and action_status = 4 and (event_time between -5 and 0)");
}

TEST_F(PrivacyTest, SendsTheStatementAndCountsBothEndsOfTheRange) {
  const std::string app = detailOf(kApp);
  // Of the five times, kFrom, kFrom + 1 and kTo lie in the range, while kFrom - 1 and kTo + 1 lie
  // just outside, hence the expected count of 3.
  for (int64_t t : {kFrom - 1, kFrom, kFrom + 1, kTo, kTo + 1}) add(3, t, app.c_str());
  add(3, kFrom + 5, app.c_str(), 5);  // another source

  const PrivacyCounts counts = count(3);

  EXPECT_EQ(lastQuery(), privacyEventsStatement(3, kFrom, kTo));
  EXPECT_EQ(counts, (PrivacyCounts{{kApp, 3}}));
}

TEST_F(PrivacyTest, LogsTheNewCountOfEachEvent) {
  const std::string app = detailOf(kApp);
  for (int i = 0; i < 3; ++i) add(4, kFrom + i, app.c_str());

  // The map is filled beforehand to show that counting continues from existing entries: three
  // events take kApp from 0 to 3, and "other" keeps its 7 because no event names it.
  PrivacyCounts counts{{kApp, 0}, {"other", 7}};
  countPrivacyEvents(session_, counts, 4, kFrom, kTo);

  EXPECT_EQ(counts, (PrivacyCounts{{kApp, 3}, {"other", 7}}));
  // One line is logged per event, carrying the count after that event was added. The double space
  // and the blank before the newline are part of the text being compared.
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"),
            (std::vector<std::string>{"NetflowAddin::privacy count:  1 \n", "NetflowAddin::privacy count:  2 \n",
                                      "NetflowAddin::privacy count:  3 \n"}));
  EXPECT_EQ(levelOf("NetflowAddin::privacy count:  3 \n"), 2);
}

// Both statuses share the application id and the time kFrom, so only the status in the statement
// can separate the one event from the two.
TEST_F(PrivacyTest, PassedAndBlockedEventsLandInTheirOwnMaps) {
  const std::string app = detailOf(kApp);
  add(3, kFrom, app.c_str());
  add(4, kFrom, app.c_str());
  add(4, kFrom + 1, app.c_str());

  EXPECT_EQ(count(3), (PrivacyCounts{{kApp, 1}}));
  EXPECT_EQ(count(4), (PrivacyCounts{{kApp, 2}}));
}

// Seven unusable details, among them a null pointer and an object that is never closed, must each
// still add one to the empty id. An event is never dropped for its detail, so the total stays
// equal to the number of rows.
TEST_F(PrivacyTest, DetailsThatNameNoApplicationCountUnderTheEmptyId) {
  const std::string deep(100000, '[');
  for (const char* detail : {"not json", "[\"srcAppId\"]", "{\"srcAppId\":5}", "{}", "{\"srcAppId\":\"x\"",
                             static_cast<const char*>(nullptr), deep.c_str()}) {
    add(3, kFrom, detail);
  }
  add(3, kFrom, detailOf(kApp).c_str());

  EXPECT_EQ(count(3), (PrivacyCounts{{"", 7}, {kApp, 1}}));
}

TEST_F(PrivacyTest, AnEmptyResultLogsNothing) {
  EXPECT_TRUE(count(3).empty());
  EXPECT_TRUE(messagesStartingWith("NetflowAddin::").empty());
}

// Uses no fixture, since PrivacyTest requires that a session opens. The refusal is lifted before
// the first assertion, so a failure here cannot leave the user refused for later tests.
TEST(PrivacyWithoutSession, GivesNoResultAndLogsASizeOfZero) {
  ymcore_ctl_clear_log();
  // A refused user never gets a session; the query side then has none.
  ymevents_ctl_refuseUser(kUser.c_str());
  ymevents::EventQuerySession* refused = openQuerySession(kUser.c_str());
  ymevents_ctl_clearRefusals();
  ASSERT_EQ(refused, nullptr);

  EXPECT_EQ(queryPrivacyEvents(refused, 3, kFrom, kTo), nullptr);
  PrivacyCounts counts;
  countPrivacyEvents(refused, counts, 3, kFrom, kTo);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"),
            std::vector<std::string>{"NetflowAddin::initPrivacy size:  0 \n"});
  EXPECT_EQ(levelOf("NetflowAddin::initPrivacy size:  0 \n"), 2);
}

TEST(SrcAppIdOf, TakesOnlyAStringMemberOfAnObject) {
  struct Case {
    const char* detail;
    std::string expected;
  };
  const std::string deepArray(100000, '[');
  // Every level opens an object and none closes, so this reaches the depth of 100000 through
  // members rather than through array elements.
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{\"a\":";
    return text;
  }();
  // This text is balanced and its id comes first, yet the expected answer is empty. The outer
  // object plus 300 arrays make 301 levels, so depth alone is what rules it out.
  const std::string deepButClosed = "{\"srcAppId\":\"id\",\"x\":" + std::string(300, '[') + std::string(300, ']') + "}";
  const Case cases[] = {
      {"{\"srcAppId\":\"com.example.app\"}", "com.example.app"},
      {"{\"other\":1,\"srcAppId\":\"\\u4e2d\\\"q\"}", "\xe4\xb8\xad\"q"},
      {"{\"srcAppId\":\"[{\"}", "[{"},
      {"  {\"srcAppId\":\"a\"}  ", "a"},
      {"{\"srcAppId\":null}", ""},
      {"{\"srcAppId\":[\"a\"]}", ""},
      {"{\"srcAppId\":{\"srcAppId\":\"a\"}}", ""},
      {"{\"SrcAppId\":\"a\"}", ""},
      {"[{\"srcAppId\":\"a\"}]", ""},
      {"\"srcAppId\"", ""},
      {"{\"srcAppId\":\"a\"} trailing", ""},
      {"{\"srcAppId\":\"\xff\"}", ""},
      {"", ""},
      {nullptr, ""},
      {deepArray.c_str(), ""},
      {deepObject.c_str(), ""},
      // Far deeper than real texts nest: refused before parsing.
      {deepButClosed.c_str(), ""},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters are printed, as some details are 100000 long. The null check is
    // needed because building a std::string from a null pointer is undefined.
    EXPECT_EQ(srcAppIdOf(c.detail), c.expected) << (c.detail ? std::string(c.detail).substr(0, 60) : "null");
  }
}

// Braces and brackets share one depth: "[{[]}]" reaches 3 and passes a limit of 3, while
// "[{[{}]}]" reaches 4 and fails. Balance is not checked, so 256 openers without a closer still
// pass a limit of 256.
TEST(JsonNesting, CountsBracketsOutsideStringsAgainstTheLimit) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const Case cases[] = {
      {std::string(3, '[') + std::string(3, ']'), 3, true},
      {std::string(4, '[') + std::string(4, ']'), 3, false},
      {"[{[]}]", 3, true},
      {"[{[{}]}]", 3, false},
      {"[\"[[[[\"]", 1, true},
      {"[\"\\\"[[[[\"]", 1, true},    // an escaped quote does not end the string
      {"[\"\\\\\"[[[]]]]", 1, false},  // an escaped backslash does
      {"]]]]][", 1, true},             // stray closers do not buy depth
      {"][][", 1, true},
      {"", 0, true},
      {std::string(100000, '['), 256, false},
      {std::string(256, '['), 256, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ym::jsonNestingWithinLimit(c.text, c.limit), c.within) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace ymtest
