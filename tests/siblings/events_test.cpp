/*
 * Checks the event log from both sides: control calls write rows and set the folder, while query
 * sessions read the rows back. EventLog runs its tests once in memory and once on disk over the
 * same seven rows, and details() turns each result set into sorted texts that can be compared. The
 * log and its counters outlive a single test, so SetUp clears both users and the tests release
 * their sessions before they expect zero live objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fresh_folder.h"
#include "ymevents_control.h"

namespace {

// BETWEEN includes both ends, so times 0 and 10 match while -1 and 11 do not.
constexpr const char* kPrivacyQuery =
    "select * from events where event_source = 4 and action_status = 3 and (event_time between 0 and 10)";

// The detail texts of a query's rows, sorted; nullopt for a failed query.
std::optional<std::vector<std::string>> details(ymevents::EventQuerySession* session, const char* sql) {
  ymevents::EventResultSet* result = session->query(sql);
  if (!result) return std::nullopt;
  // Paired with the release below; the rows follow the same pattern, and the live counts checked
  // later rely on it.
  result->addRef();
  std::vector<std::string> texts;
  for (int32_t i = 0; i < result->count(); ++i) {
    ymevents::EventRow* row = result->row(i);
    row->addRef();
    // A null text cannot build a std::string, so it gets a marker that also keeps it apart from an
    // empty text.
    texts.push_back(row->detailText() ? row->detailText() : "<null>");
    row->release();
  }
  // The index one past the last row must answer null.
  EXPECT_EQ(result->row(result->count()), nullptr);
  result->release();
  // The queries have no ORDER BY, so sorting keeps the comparisons independent of row order.
  std::sort(texts.begin(), texts.end());
  return texts;
}

class EventLog : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_EQ(ymevents_ctl_setFolder(folder_.path().u8string().c_str()), 1);
    }
    ASSERT_EQ(ymevents_ctl_clearEvents("u1"), 1);
    ASSERT_EQ(ymevents_ctl_clearEvents("u2"), 1);
    // The first two rows sit on the edges of the privacy query's time range. Each later one misses
    // it in a single respect: time 11, status 4, source 5, time -1, or the other user.
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 4, 3, 0, R"({"srcAppId":"app.a"})"), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 4, 3, 10, "last millisecond"), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 4, 3, 11, "too late"), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 4, 4, 5, "blocked"), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 5, 3, 5, "other source"), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u1", 4, 3, -1, nullptr), 1);
    ASSERT_EQ(ymevents_ctl_addEvent("u2", 4, 3, 5, "another user"), 1);
  }
  // Runs before folder_ is destroyed, so the log has left the folder by then.
  void TearDown() override { ymevents_ctl_setFolder(nullptr); }
  ymtest::TemporaryFolder folder_;
};

TEST_P(EventLog, ThePrivacyQueryFindsTheUsersMatchingEvents) {
  ymevents::EventQuerySession* session = openQuerySession("u1");
  ASSERT_NE(session, nullptr);
  session->addRef();
  // The count carries over from earlier tests, so only the difference is checked.
  const int32_t queriesBefore = ymevents_ctl_queryCount();
  EXPECT_EQ(details(session, kPrivacyQuery),
            (std::vector<std::string>{"last millisecond", R"({"srcAppId":"app.a"})"}));
  EXPECT_EQ(details(session, "select detail from events where event_time < 0"),
            (std::vector<std::string>{"<null>"}));
  // The single row has no detail column, which also reads as a null text.
  EXPECT_EQ(details(session, "select count(*) from events"), (std::vector<std::string>{"<null>"}));
  char last[256] = {};
  EXPECT_GT(ymevents_ctl_lastQuery(last, sizeof last), 0);
  EXPECT_STREQ(last, "select count(*) from events");
  EXPECT_EQ(ymevents_ctl_queryCount() - queriesBefore, 3);
  session->release();
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);
  EXPECT_EQ(ymevents_ctl_liveResultSets(), 0);
  EXPECT_EQ(ymevents_ctl_liveRows(), 0);
}

TEST_P(EventLog, SessionsOnlyRead) {
  ymevents::EventQuerySession* session = openQuerySession("u1");
  ASSERT_NE(session, nullptr);
  const char* refused[] = {
      "delete from events",
      "insert into events(event_source, action_status, event_time) values(4, 3, 1)",
      "update events set detail = 'x'",
      "drop table events",
      "select 1; delete from events",
      "attach database ':memory:' as other",
      "pragma user_version = 3",
      "this is not sql",
      "",
      nullptr,
  };
  for (const char* sql : refused) {
    SCOPED_TRACE(sql ? sql : "null");
    EXPECT_EQ(session->query(sql), nullptr);
  }
  // All six rows of u1 are still there, so no refused statement took effect.
  EXPECT_EQ(details(session, "select * from events")->size(), 6u);
  session->release();
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, EventLog, ::testing::Bool());

TEST(EventLogFiles, EachUserHasAFileNamedByTheHexOfTheId) {
  ymtest::TemporaryFolder folder;
  ASSERT_EQ(ymevents_ctl_setFolder(folder.path().u8string().c_str()), 1);
  ASSERT_EQ(ymevents_ctl_addEvent("a/b", 4, 3, 1, "x"), 1);
  // The bytes of "a/b" are 61 2f 62, so the slash in the id never acts as a path separator.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "events_612f62.db"));
  ymevents_ctl_setFolder(nullptr);
}

TEST(EventLogSessions, RefusedAndNullUsersGetNoSession) {
  ymevents_ctl_refuseUser("blocked-user");
  EXPECT_EQ(openQuerySession("blocked-user"), nullptr);
  EXPECT_EQ(openQuerySession(nullptr), nullptr);
  EXPECT_EQ(ymevents_ctl_addEvent(nullptr, 4, 3, 1, "x"), 0);

  ymevents_ctl_clearRefusals();
  ymevents::EventQuerySession* session = openQuerySession("blocked-user");
  ASSERT_NE(session, nullptr);
  // An empty list, not nullopt: the query succeeds for a user without events.
  EXPECT_EQ(details(session, kPrivacyQuery), std::vector<std::string>{});
  session->release();  // never referenced: release alone ends it
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);
}

}  // namespace
