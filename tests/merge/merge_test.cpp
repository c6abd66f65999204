// One merge over a real user database: the window and its guards, what the
// aggregate rows hold, the watermark, the cleanup and the retention.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agg_scene.h"
#include "tasks/connection_key_texts.h"
#include "tasks/merge_netflow.h"
#include "tasks/privacy_log.h"
#include "query/ym_result_records.h"
#include "storage/network_action_db.h"
#include "table_rows.h"
#include "ym/clock.h"
#include "ym/platform/env_wrapper.h"
#include "ym/refptr.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

// SetUp registers both ids with the application centre. Only registered ids get aggregate rows, so
// a test that wants an unknown application must use another id.
const std::string kBrowser = "com.example.browser";
const std::string kMail = "com.example.mail";
// One configuration value per user, here "user-3003_netflow_timestamp". It holds, in milliseconds,
// where the next merge window starts.
const std::string kWatermark = kUser + "_netflow_timestamp";

// The expected strings below follow this column order. In "1 1 1000 1 1 3 0 0 0", after the id and
// time, the fields are send 1, receive 1, duration 1000, one connection, one block and three
// passes. Ordering by id puts the row of an earlier window first.
const char* const kAppColumns =
    "select appid, timestamp, send_flow, recv_flow, duration, count, block, pass, file_count, app_inc, opccu_inc "
    "from app_action_note order by id";
// Sorting by application and domain makes the expected lists independent of insertion order. The
// empty domain sorts first and shows as two blanks in a row, because the columns are joined by one
// blank.
const char* const kDomainColumns =
    "select appid, domain, timestamp, send_flow, recv_flow, duration, count from domain_action_note "
    "order by appid, domain";

std::string n(int64_t value) { return std::to_string(value); }

// Each test stores detail rows and events, runs a merge up to an end it chooses, then compares the
// tables, the watermark and the log. The window runs from start_ up to, but not including, end_.
// Its aggregate rows carry the time end_ - 1, the last millisecond they cover, which is how a
// later merge can tell what is already stored.
class MergeTest : public AggScene {
 protected:
  void SetUp() override {
    AggScene::SetUp();
    ymapps_ctl_addApp(kBrowser.c_str(), "Browser", nullptr, nullptr, 0);
    ymapps_ctl_addApp(kMail.c_str(), "Mail", nullptr, nullptr, 0);
    session_ = openQuerySession(kUser.c_str());
    ASSERT_NE(session_, nullptr);
    // The fixture takes its own reference, and TearDown gives it back. The null test in TearDown
    // covers a SetUp that stopped at the assertion above.
    session_->addRef();
    // Well inside the seven days kept, on a whole second for readable numbers.
    start_ = (ym::nowMs() - 3'600'000) / 1000 * 1000;
    end_ = start_ + 60'000;
    // Without this the first merge would not start at start_, and the totals expected below would
    // depend on whatever value the configuration held.
    setWatermark(start_);
  }
  void TearDown() override {
    if (session_) session_->release();
    AggScene::TearDown();
  }

  // The merge reads no events itself: it calls back with one status and a time range, and the
  // callback adds what it finds to the counts. Both ends of that range are inclusive, so a window
  // up to end_ asks for events up to end_ - 1.
  void merge(int64_t end) {
    mergeNetflows(kUser, facade_.get(), end, [this](PrivacyCounts& counts, int status, int64_t from, int64_t to) {
      countPrivacyEvents(session_, counts, status, from, to);
    });
  }
  // A failed ASSERT leaves only this helper. The test is marked as failed, but its caller goes on
  // with the old watermark.
  static void setWatermark(int64_t value) { ASSERT_EQ(ymconfig_ctl_setInt64(kWatermark.c_str(), value), 1); }
  // If the read fails, the expectation reports it and -1 comes back, a value that none of the
  // comparisons below expects.
  static int64_t watermark() {
    int64_t value = -1;
    EXPECT_EQ(ymconfig_ctl_getInt64(kWatermark.c_str(), &value), 1);
    return value;
  }
  void store(const std::vector<NetflowActionModel>& rows) { facade().addinDatabase().insertNetflows(rows); }
  // The application is named only inside the JSON detail, as srcAppId. The id is pasted in without
  // escaping, so it must hold no quote or backslash. Status 3 ends up in the pass column and
  // status 4 in the block column. Source 4 is the one that counts; an event of source 5 is
  // ignored.
  static void addEvent(int32_t status, int64_t time, const std::string& appId, int32_t source = 4) {
    const std::string detail = "{\"srcAppId\":\"" + appId + "\"}";
    ASSERT_EQ(ymevents_ctl_addEvent(kUser.c_str(), source, status, time, detail.c_str()), 1);
  }
  // The RawDb is a temporary that ends with the statement, so each read uses a fresh connection
  // and none is held open across a merge.
  std::vector<std::string> appRows() { return RawDb().rows(kAppColumns); }
  std::vector<std::string> domainRows() { return RawDb().rows(kDomainColumns); }

  ymevents::EventQuerySession* session_ = nullptr;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

// The three watermarks give a window of one millisecond, an empty one and a reversed one. The
// first is refused too, although its start lies before the end: a single millisecond is too short
// to merge.
TEST_F(MergeTest, AReversedOrEmptyWindowIsLoggedAndChangesNothing) {
  // The first merge of a new user: the watermark was seeded with now and the
  // merge ends at now + 1.
  for (int64_t stored : {end_ - 1, end_, end_ + 5}) {
    SCOPED_TRACE(stored);
    ymcore_ctl_clear_log();
    setWatermark(stored);
    store({detailRow(kBrowser, "a.example", end_ - 2, 10, 20)});
    addEvent(3, end_ - 2, kBrowser);
    // Both numbers are taken anew in each pass, because refused merges delete nothing and the rows
    // of earlier passes stay. The detail count is 1, then 2, then 3.
    const int32_t queries = ymevents_ctl_queryCount();
    const int64_t details = detailRowCount();

    merge(end_);

    const std::string line = "NetflowAddin::merge, start >= end_ [start: " + n(stored) + " ][end: " + n(end_) + " \n";
    EXPECT_EQ(levelOf(line), 4);
    EXPECT_EQ(messagesStartingWith("NetflowAddin::"), std::vector<std::string>{line});
    EXPECT_EQ(watermark(), stored);
    // An unchanged query count shows that the refusal comes before the events are asked for, not
    // merely before the rows are written.
    EXPECT_EQ(ymevents_ctl_queryCount(), queries);
    EXPECT_EQ(detailRowCount(), details);
    EXPECT_TRUE(appRows().empty());
    EXPECT_TRUE(domainRows().empty());
  }
}

TEST_F(MergeTest, NoUserOrNoFacadeIsLoggedAndChangesNothing) {
  store({detailRow(kBrowser, "a.example", start_, 10, 20)});
  // No event callback is given, as both calls are expected to stop at a guard before any events
  // are counted.
  mergeNetflows("", facade_.get(), end_, nullptr);
  mergeNetflows(kUser, nullptr, end_, nullptr);
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"),
            (std::vector<std::string>{"NetflowAddin::merge, currentUserId is empty \n",
                                      "NetflowAddin::merge, getAppNetflowAction is null \n"}));
  EXPECT_EQ(levelOf("NetflowAddin::merge, currentUserId is empty \n"), 4);
  EXPECT_EQ(levelOf("NetflowAddin::merge, getAppNetflowAction is null \n"), 4);
  EXPECT_EQ(watermark(), start_);
  EXPECT_EQ(detailRowCount(), 1);
}

// With both the user and the facade missing, only the user is reported, which fixes the order of
// the two guards. The test above cannot show this, since each of its calls lacks just one of them.
TEST_F(MergeTest, WithoutAUserOnlyThatIsLoggedWhateverTheFacade) {
  store({detailRow(kBrowser, "a.example", start_, 10, 20)});
  mergeNetflows("", nullptr, end_, nullptr);
  mergeNetflows("", facade_.get(), end_, nullptr);
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"),
            (std::vector<std::string>{"NetflowAddin::merge, currentUserId is empty \n",
                                      "NetflowAddin::merge, currentUserId is empty \n"}));
  EXPECT_EQ(watermark(), start_);
  EXPECT_EQ(detailRowCount(), 1);
}

// The process ended after the window's commit and before its watermark was
// written: the next merge starts where the stored aggregates end.
TEST_F(MergeTest, AWindowWhoseWatermarkWasLostIsNotMergedAgain) {
  // The row at end_ - 1 matters here: a merge leaves detail of its last millisecond in the table.
  // It is therefore still there when the watermark is set back, and would be counted twice if the
  // second merge trusted that watermark.
  store({detailRow(kBrowser, "a.example", start_ + 1, 100, 200), detailRow(kBrowser, "b.example", end_ - 1, 1, 2)});
  addEvent(3, start_ + 2, kBrowser);
  merge(end_);
  setWatermark(start_);  // as if its write never happened

  const int64_t nextEnd = end_ + 60'000;
  store({detailRow(kBrowser, "a.example", end_ + 5, 3, 4)});
  addEvent(4, end_ + 6, kBrowser);
  ymcore_ctl_clear_log();
  merge(nextEnd);

  // The first row is 100 + 1 sent, 200 + 2 received, two connections and the pass event at start_
  // + 2. The second holds only the 3 and 4 bytes at end_ + 5 and the block event, so nothing of
  // the first window has leaked into it.
  EXPECT_EQ(appRows(), (std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 101 202 2000 2 0 1 0 0 0",
                                                 kBrowser + " " + n(nextEnd - 1) + " 3 4 1000 1 1 0 0 0 0"}));
  EXPECT_EQ(RawDb().number("select sum(send_flow) from domain_action_note"), 104);
  EXPECT_EQ(detailRowCount(), 0);
  EXPECT_EQ(watermark(), nextEnd);
  EXPECT_EQ(messagesStartingWith("NetflowAddin::merge, window"),
            std::vector<std::string>{"NetflowAddin::merge, window already merged [start: " + n(start_) +
                                     " ][end: " + n(end_) + " \n"});
  // The corrected start must reach the event query as well. The statement begins at end_, not at
  // the stale start_; otherwise the event at start_ + 2 would be counted in both windows.
  char last[256] = {};
  ymevents_ctl_lastQuery(last, sizeof last);
  EXPECT_EQ(std::string(last), privacyEventsStatement(4, end_, nextEnd - 1));
}

// A large window is committed, then its detail goes step by step. A
// process that ended between the two (its watermark lost too) leaves the
// covered rows below the merged mark: the next merge deletes them first and
// counts only its own window.
TEST_F(MergeTest, DetailLeftBelowAMergedWindowIsDeletedFirstAndNeverCountedAgain) {
  // Three times the first step, so that committing the window leaves its detail in place. The row
  // count asserted after the commit confirms it.
  const int64_t rows = 3 * ymnetflowaction::kDetailStepFirstRows;
  std::vector<ymnetflowaction::NetflowActionModel> window;
  // The times repeat every 1000 rows, from start_ + 1 to start_ + 1000, and so stay inside the
  // window however many rows there are. Each row carries 1 and 2 bytes, which makes the totals
  // rows and 2 * rows.
  for (int64_t i = 0; i < rows; ++i) window.push_back(detailRow(kBrowser, "a.example", start_ + 1 + i % 1000, 1, 2));
  store(window);
  // Only the flows are filled in, so duration and count stay 0. That marks the row as the
  // hand-written one: had the merge aggregated the old detail again, a row with a duration and a
  // connection count would appear.
  ymnetflowaction::AppActionModel merged;
  merged.appid = kBrowser;
  merged.timestamp = static_cast<uint64_t>(end_ - 1);
  merged.send_flow = static_cast<uint64_t>(rows);
  merged.recv_flow = static_cast<uint64_t>(2 * rows);
  facade().addinDatabase().commitMergedWindow({merged}, {}, static_cast<uint64_t>(end_ - 1));
  ASSERT_EQ(detailRowCount(), rows);  // the steps never ran
  setWatermark(start_);

  const int64_t nextEnd = end_ + 60'000;
  store({detailRow(kBrowser, "a.example", end_ + 5, 3, 4)});
  merge(nextEnd);

  EXPECT_EQ(appRows(), (std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " " + n(rows) + " " + n(2 * rows) +
                                                     " 0 0 0 0 0 0 0",
                                                 kBrowser + " " + n(nextEnd - 1) + " 3 4 1000 1 0 0 0 0 0"}));
  EXPECT_EQ(detailRowCount(), 0);
  EXPECT_EQ(watermark(), nextEnd);
}

TEST_F(MergeTest, ALostWatermarkIsPutRightEvenWhenTheWindowIsEmpty) {
  store({detailRow(kBrowser, "a.example", start_ + 1, 100, 200)});
  merge(end_);
  setWatermark(start_);

  // The stored aggregates end at end_ - 1, so the start moves from start_ to end_, which leaves a
  // window of one millisecond. The merge is refused, but the corrected start has to be kept.
  merge(end_ + 1);  // the window [end_, end_ + 1) is too short to merge

  // The watermark is end_ and not end_ + 1: the millisecond end_ was not merged and still belongs
  // to the next window.
  EXPECT_EQ(watermark(), end_);
  EXPECT_EQ(appRows().size(), 1u);
}

// A stored id with a NUL inside (a file written before such increments were
// refused) is not the application named by the text before the NUL.
TEST_F(MergeTest, AnIdWithANulIsNotTakenForAnotherApplication) {
  ymapps_ctl_addApp("app.valid", "Valid", nullptr, nullptr, 0);
  // The length is given because a string built from the bare literal would end at the NUL.
  // "app.valid" has 9 characters, and the NUL and the "x" make 11.
  store({detailRow("app.valid", "a.example", start_ + 1, 100, 200),
         detailRow(std::string("app.valid\0x", 11), "a.example", start_ + 2, 7, 9)});

  merge(end_);

  // Comparing ids only up to the NUL would give 107 and 209 here, or a second row under the same
  // visible name.
  EXPECT_EQ(appRows(), std::vector<std::string>{"app.valid " + n(end_ - 1) + " 100 200 1000 1 0 0 0 0 0"});
  EXPECT_EQ(RawDb().rows("select appid, send_flow, recv_flow from domain_action_note"),
            std::vector<std::string>{"app.valid 100 200"});
  AppActionSummary summary{};
  ASSERT_TRUE(facade().getAppSummary("app.valid", 0, UINT64_MAX, summary));
  EXPECT_EQ(summary.send_flow, 100u);
  EXPECT_EQ(summary.recv_flow, 200u);
  // The row with the odd id is left out of the aggregates but still deleted with its window, so it
  // cannot linger in the detail table.
  EXPECT_EQ(detailRowCount(), 0);
}

TEST_F(MergeTest, RowsDifferingOnlyInLinkTimeAreOneDomainConnectionButTwoApplicationConnections) {
  NetflowActionModel first = detailRow(kBrowser, "a.example", start_ + 100, 10, 20, 1000);
  NetflowActionModel second = first;
  // The link time is part of the connection key but not of the domain connection key. The
  // application therefore counts two connections and the domain one, while the flows and durations
  // add up alike in both tables: 10 + 1, 20 + 2 and 1000 + 3000.
  second.link_time += 1;
  second.send_flow = 1;
  second.recv_flow = 2;
  second.duration = 3000;
  store({first, second});

  merge(end_);

  const std::string last = n(end_ - 1);
  EXPECT_EQ(appRows(), std::vector<std::string>{kBrowser + " " + last + " 11 22 4000 2 0 0 0 0 0"});
  EXPECT_EQ(domainRows(), std::vector<std::string>{kBrowser + " a.example " + last + " 11 22 4000 1"});
}

// The count is of distinct key texts: decimals without separators let rows
// that differ in their fields give one text (pid 1, prot 23 and pid 12,
// prot 3). Texts that meet only across two domains count in each.
TEST_F(MergeTest, RowsGivingTheSameKeyTextAreOneConnection) {
  NetflowActionModel first = detailRow(kBrowser, "a.example", start_ + 100, 10, 20, 1000);
  first.pid = 1;
  first.prot = 23;
  NetflowActionModel second = first;
  second.pid = 12;
  second.prot = 3;
  // The row's time is in neither key, so moving it by a millisecond keeps the texts equal.
  second.timestamp += 1;
  second.send_flow = 1;
  // "x" then pid 12 and "x1" then pid 2: one text, two domains.
  NetflowActionModel third = detailRow(kMail, "x", start_ + 200, 5, 6, 1000);
  third.pid = 12;
  NetflowActionModel fourth = third;
  fourth.domain = "x1";
  fourth.pid = 2;
  // These are preconditions. If the key format changed so that the texts no longer met, the counts
  // below would say nothing about equal keys, so the test stops here.
  ASSERT_EQ(connectionKey(first), connectionKey(second));
  ASSERT_EQ(domainConnectionKey(first), domainConnectionKey(second));
  ASSERT_EQ(domainConnectionKey(third), domainConnectionKey(fourth));
  store({first, second, third, fourth});

  merge(end_);

  const std::string last = n(end_ - 1);
  // The browser's two rows share one key and count once, yet both add their bytes: 10 + 1 and 20 +
  // 20. The mail rows share a domain key but lie in different domains, so each domain counts 1 and
  // the application 2.
  EXPECT_EQ(appRows(), (std::vector<std::string>{kBrowser + " " + last + " 11 40 2000 1 0 0 0 0 0",
                                                 kMail + " " + last + " 10 12 2000 2 0 0 0 0 0"}));
  EXPECT_EQ(domainRows(), (std::vector<std::string>{kBrowser + " a.example " + last + " 11 40 2000 1",
                                                    kMail + " x " + last + " 5 6 1000 1",
                                                    kMail + " x1 " + last + " 5 6 1000 1"}));
}

TEST_F(MergeTest, EachDomainIsAGroupAndTheEmptyDomainIsOneOfThem) {
  // The other port makes this a second connection under the empty domain. Its count of 2 then
  // shows that connections are told apart there just as under a named domain.
  NetflowActionModel otherPort = detailRow(kBrowser, "", start_ + 1, 3, 4);
  otherPort.remote_port = 80;
  store({detailRow(kBrowser, "", start_, 1, 2), otherPort, detailRow(kBrowser, "a.example", start_ + 1, 5, 6),
         detailRow(kBrowser, "b.example", start_ + 2, 7, 8), detailRow(kMail, "", start_ + 3, 9, 9)});

  merge(end_);

  const std::string last = n(end_ - 1);
  // Two connections under the empty domain.
  EXPECT_EQ(domainRows(), (std::vector<std::string>{
                              kBrowser + "  " + last + " 4 6 2000 2",
                              kBrowser + " a.example " + last + " 5 6 1000 1",
                              kBrowser + " b.example " + last + " 7 8 1000 1",
                              kMail + "  " + last + " 9 9 1000 1",
                          }));
  // The browser's row sums all its domains, the empty one included: 1 + 3 + 5 + 7 = 16 sent, 2 + 4
  // + 6 + 8 = 20 received, and four connections.
  EXPECT_EQ(appRows(), (std::vector<std::string>{kBrowser + " " + last + " 16 20 4000 4 0 0 0 0 0",
                                                 kMail + " " + last + " 9 9 1000 1 0 0 0 0 0"}));
}

TEST_F(MergeTest, PrivacyCountsOfTheInclusiveWindowLandInTheApplicationRow) {
  store({detailRow(kBrowser, "a.example", start_ + 5, 1, 1)});
  addEvent(3, start_, kBrowser);       // first millisecond
  addEvent(3, end_ - 1, kBrowser);     // last millisecond
  addEvent(3, start_ + 9, kBrowser);
  addEvent(4, start_ + 9, kBrowser);
  addEvent(3, start_ - 1, kBrowser);   // before the window
  addEvent(4, end_, kBrowser);         // after it
  addEvent(3, start_ + 9, kBrowser, 5);  // another source
  // Events but no detail: the counts are dropped with the application.
  addEvent(3, start_ + 9, kMail);
  addEvent(4, start_ + 9, kMail);

  merge(end_);

  // Three passes come from start_, start_ + 9 and end_ - 1, and one block from start_ + 9. The
  // neighbours at start_ - 1 and end_ stay out, and no row for kMail appears, since applications
  // are taken from the detail and not from the events.
  EXPECT_EQ(appRows(), std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 1 1 1000 1 1 3 0 0 0"});
  char last[256] = {};
  ymevents_ctl_lastQuery(last, sizeof last);
  EXPECT_EQ(std::string(last), privacyEventsStatement(4, start_, end_ - 1));
}

TEST_F(MergeTest, TheLastMillisecondIsMergedNowAndDeletedByTheNextMerge) {
  // These two rows lie on either side of the deletion limit. Both are merged now, but only the one
  // at end_ - 2 is deleted with this window.
  store({detailRow(kBrowser, "a.example", end_ - 1, 10, 20), detailRow(kBrowser, "a.example", end_ - 2, 1, 2)});

  merge(end_);

  EXPECT_EQ(watermark(), end_);
  EXPECT_EQ(RawDb().rows("select timestamp from netflow_action_note"), std::vector<std::string>{n(end_ - 1)});
  ASSERT_EQ(appRows().size(), 1u);

  // The next window starts at the end; a row stamped there belongs to it.
  const int64_t nextEnd = end_ + 60'000;
  store({detailRow(kMail, "m.example", end_, 3, 4)});
  merge(nextEnd);

  EXPECT_EQ(watermark(), nextEnd);
  EXPECT_EQ(RawDb().number("select count(*) from netflow_action_note"), 0);
  EXPECT_EQ(appRows(), (std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 11 22 2000 2 0 0 0 0 0",
                                                 kMail + " " + n(nextEnd - 1) + " 3 4 1000 1 0 0 0 0 0"}));
  // 10 + 1 + 3. Had the row left at end_ - 1 been taken into the second window too, the sum would
  // be 24.
  EXPECT_EQ(RawDb().number("select sum(send_flow) from domain_action_note"), 14);
}

TEST_F(MergeTest, AnApplicationUnknownToTheCentreGetsNoRowsButItsDetailIsDeleted) {
  store({detailRow("com.example.gone", "a.example", start_ + 1, 10, 20),
         detailRow(kBrowser, "a.example", start_ + 2, 1, 2)});

  merge(end_);

  EXPECT_EQ(RawDb().rows("select appid from app_action_note"), std::vector<std::string>{kBrowser});
  EXPECT_EQ(RawDb().rows("select appid from domain_action_note"), std::vector<std::string>{kBrowser});
  // Being unknown keeps an application out of the aggregates only. Its detail goes with the
  // window, so such rows do not pile up.
  EXPECT_EQ(detailRowCount(), 0);
  EXPECT_EQ(watermark(), end_);
}

TEST_F(MergeTest, ADatabaseErrorWhileInsertingLeavesTheWatermarkAndTheDetail) {
  store({detailRow(kBrowser, "a.example", start_ + 1, 10, 20)});
  // The application rows are inserted before the domain rows, so the failure comes when half of
  // the window is already written. RAISE(ABORT) undoes only the failing statement and leaves the
  // transaction open. The application rows therefore vanish only if the merge rolls the whole
  // transaction back.
  ASSERT_EQ(RawDb().exec("CREATE TRIGGER refuse_domains BEFORE INSERT ON domain_action_note "
                         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"),
            0);

  // The error reaches the caller of the merge. The watermark may be written only after the commit;
  // moved earlier, this window would be lost for good.
  EXPECT_ANY_THROW(merge(end_));

  EXPECT_EQ(watermark(), start_);
  EXPECT_EQ(detailRowCount(), 1);
  // The application rows go back with the refused domain rows: a window is
  // committed whole or not at all.
  EXPECT_TRUE(appRows().empty());
  EXPECT_TRUE(domainRows().empty());
  EXPECT_EQ(countMessage("NetflowAddin::merge end \n"), 0u);

  // The next merge covers the same window again, once.
  ASSERT_EQ(RawDb().exec("DROP TRIGGER refuse_domains"), 0);
  // Nothing needs repair before the retry: the watermark and the detail are as they were, so the
  // same window gives the totals it would have given the first time.
  merge(end_);
  EXPECT_EQ(watermark(), end_);
  EXPECT_EQ(domainRows().size(), 1u);
  EXPECT_EQ(appRows(), std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 10 20 1000 1 0 0 0 0 0"});
  EXPECT_EQ(detailRowCount(), 0);
}

// Today's local midnight as the platform would give it, fixed by the test.
class FixedMidnightEnv final : public ym::os::EnvWrapper {
 public:
  explicit FixedMidnightEnv(int64_t seconds) : EnvWrapper(ym::os::env()), seconds_(seconds), scoped_(*this) {}
  int64_t localMidnightSeconds() override { return seconds_; }

 private:
  int64_t seconds_;
  // Declared last, so that it is built from this object once seconds_ is set, and is destroyed
  // before the rest of the object.
  ym::os::ScopedEnv scoped_;
};

TEST_F(MergeTest, RetentionDeletesEveryRowBeforeMidnightLessSevenDays) {
  // A fixed midnight turns the cutoff into a known number; the real one would vary with the time
  // zone and the hour of the run. localMidnightSeconds gives seconds and the table times are
  // milliseconds, hence the factor of 1000 below.
  const int64_t midnight = start_ / 1000 - 3600;  // an hour before the window
  FixedMidnightEnv env(midnight);
  const int64_t cutoff = midnight * 1000 - 604'800'000;
  // Checks that the code under test sees the fixed midnight. Seven days are 7 * 86,400,000 =
  // 604,800,000 ms.
  ASSERT_EQ(retentionCutoffMs(), cutoff);

  // A pair on the boundary: a row one millisecond before the cutoff is deleted, and one stamped
  // exactly at it is kept.
  const uint64_t before = static_cast<uint64_t>(cutoff - 1);
  const uint64_t at = static_cast<uint64_t>(cutoff);
  for (uint64_t t : {before, at}) {
    facade().addinDatabase().insertAppActions({ymtest::AppActionRow().app(kMail).at(t)});
    facade().addinDatabase().insertDomainActions({ymtest::DomainActionRow().app(kMail).domain("old.example").at(t)});
    facade().addinDatabase().insertAppFileRecord(ymtest::AppFileRow().app(kMail).at(t));
  }
  // The aggregates stamped at the cutoff close a window that ended just
  // after it; the next one starts there.
  setWatermark(cutoff + 1);
  // The first row is below both the cutoff and the window, so its 100 bytes each way must be
  // deleted without being counted. The second is the first millisecond of the window.
  store({detailRow(kBrowser, "a.example", before, 100, 100), detailRow(kBrowser, "a.example", at + 1, 1, 2)});

  merge(end_);

  RawDb db;
  EXPECT_EQ(db.rows("select timestamp from domain_action_note where appid = '" + kMail + "'"), std::vector<std::string>{n(cutoff)});
  EXPECT_EQ(db.rows("select timestamp from app_file_record"), std::vector<std::string>{n(cutoff)});
  // kMail comes first because its row was inserted before the merge. Its figures are zero as only
  // the application and the time were set.
  EXPECT_EQ(appRows(), (std::vector<std::string>{kMail + " " + n(cutoff) + " 0 0 0 0 0 0 0 0 0",
                                                 kBrowser + " " + n(end_ - 1) + " 1 2 1000 1 0 0 0 0 0"}));
  EXPECT_EQ(detailRowCount(), 0);
}

TEST_F(MergeTest, AGapOfMoreThanSevenDaysLosesItsOldestDetailBeforeItIsMerged) {
  const int64_t midnight = start_ / 1000 - 3600;
  FixedMidnightEnv env(midnight);
  const int64_t cutoff = midnight * 1000 - 604'800'000;
  // The window starts ten milliseconds before the cutoff, so the row at cutoff - 1 is inside the
  // window and yet too old to keep. The result of 1 and 2 bytes shows that the retention runs
  // before the aggregation; the other way round it would be 101 and 102.
  setWatermark(cutoff - 10);
  store({detailRow(kBrowser, "a.example", static_cast<uint64_t>(cutoff - 1), 100, 100),
         detailRow(kBrowser, "a.example", static_cast<uint64_t>(cutoff), 1, 2)});

  merge(end_);

  EXPECT_EQ(appRows(), std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 1 2 1000 1 0 0 0 0 0"});
  EXPECT_EQ(watermark(), end_);
}

TEST_F(MergeTest, LogsItsStepsInOrder) {
  store({detailRow(kBrowser, "a.example", start_ + 1, 1, 1), detailRow(kBrowser, "b.example", start_ + 2, 1, 1)});
  addEvent(3, start_ + 1, kBrowser);

  merge(end_);

  // The domain count is 2 because both domains belong to the one application. The order also shows
  // that application rows are written before domain rows, which the test with the refusing trigger
  // relies on.
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"), (std::vector<std::string>{
                                                        "NetflowAddin::privacy count:  1 \n",
                                                        "NetflowAddin::merge, domain count: 2 \n",
                                                        "NetflowAddin::merge insert appActionModels \n",
                                                        "NetflowAddin::merge insert domainActionModels \n",
                                                        "NetflowAddin::merge end \n",
                                                    }));
  // Ordinary steps are logged at level 2, while the refusals tested above use level 4.
  for (const LogRecord& r : recentLog()) {
    if (r.message.rfind("NetflowAddin::", 0) == 0) {
      EXPECT_EQ(r.level, 2) << r.message;
    }
  }
}

TEST_F(MergeTest, AWatermarkBelowZeroStillMergesEverythingUpToTheEnd) {
  // Row times are unsigned. A start of -5 converted as it stands would become
  // 18446744073709551611, above every stored time, and the window would match nothing.
  setWatermark(-5);
  store({detailRow(kBrowser, "a.example", start_, 10, 20)});
  merge(end_);
  EXPECT_EQ(appRows(), std::vector<std::string>{kBrowser + " " + n(end_ - 1) + " 10 20 1000 1 0 0 0 0 0"});
  EXPECT_EQ(watermark(), end_);
}

// A database that never opens (here: the facade of no user) still moves
// the watermark: that window's detail is never aggregated, and the next
// merge on an open database deletes it.
TEST_F(MergeTest, AClosedDatabaseMovesTheWatermarkAndTheWindowIsNeverAggregated) {
  store({detailRow(kBrowser, "a.example", start_ + 1, 10, 20)});
  YmAppNetflowAction closed("");
  // The merge is for kUser, but the facade handed in has no database. No exception is expected,
  // and the user's real database keeps its row.
  mergeNetflows(kUser, &closed, end_, nullptr);
  EXPECT_EQ(watermark(), end_);
  EXPECT_EQ(detailRowCount(), 1);
  EXPECT_TRUE(appRows().empty());

  const int64_t nextEnd = end_ + 60'000;
  // This window starts at end_, so the row at start_ + 1 lies below it: the cleanup removes it,
  // but no aggregate includes it.
  merge(nextEnd);
  EXPECT_EQ(watermark(), nextEnd);
  EXPECT_TRUE(appRows().empty());
  EXPECT_EQ(detailRowCount(), 0);
}

TEST_F(MergeTest, NothingToMergeStillMovesTheWatermark) {
  merge(end_);
  // With no detail there are no counts to report and no insert steps; only the closing line is
  // logged.
  EXPECT_EQ(messagesStartingWith("NetflowAddin::merge"), std::vector<std::string>{"NetflowAddin::merge end \n"});
  EXPECT_EQ(watermark(), end_);
}

TEST(DomainConnectionKey, IsTheDomainThenTheNumbersThenBothAddressesWithoutSeparators) {
  struct Case {
    std::string domain;
    uint64_t pid;
    uint8_t prot;
    uint16_t localPort;
    uint16_t remotePort;
    std::string localIp;
    std::string remoteIp;
    std::string expected;
  };
  // The protocol is an eight-bit number and must be written as digits, not as a character. The
  // second case shows that zero numbers still give a digit each while empty texts add nothing,
  // hence "0000". The third takes each number to the top of its type.
  const Case cases[] = {
      {"a.example", 4242, 6, 50123, 443, "192.168.1.20", "1.2.3.4", "a.example4242650123443192.168.1.201.2.3.4"},
      {"", 0, 0, 0, 0, "", "", "0000"},
      {"x", 18446744073709551615u, 255, 65535, 65535, "::1", "fe80::1",
       "x184467440737095516152556553565535::1fe80::1"},
  };
  for (const Case& c : cases) {
    const NetflowActionModel row = ymtest::DetailRow()
                                       .domain(c.domain)
                                       .pid(c.pid)
                                       .prot(c.prot)
                                       .localPort(c.localPort)
                                       .remotePort(c.remotePort)
                                       .localIp(c.localIp)
                                       .remoteIp(c.remoteIp)
                                       .linkTime(99);  // left out
    EXPECT_EQ(domainConnectionKey(row), c.expected);
  }
}

// The keys built in the reused buffer are the bytes of connectionKey and
// domainConnectionKey, whatever the row before them left there.
TEST(ConnectionKeyTexts, AreTheBytesOfBothKeyFunctions) {
  // Longer than the texts of the rows that follow, so that anything left over from a long row
  // would show up in the keys of a shorter one.
  const std::string longText(70, 'n');
  // The order matters: long rows are followed by short ones. The two "x" rows give the same digits
  // from different fields, pid 1 with prot 23 and pid 12 with prot 3. The texts with a NUL are
  // built with their length, so that the NUL is really in them.
  const NetflowActionModel rows[] = {
      ymtest::DetailRow().domain("a.example").linkTime(1700000000123).pid(4242).prot(6).localPort(50123)
          .remotePort(443).localIp("192.168.1.20").remoteIp("1.2.3.4"),
      ymtest::DetailRow().domain("").linkTime(0).pid(0).prot(0).localPort(0).remotePort(0).localIp("").remoteIp(""),
      ymtest::DetailRow().domain(longText + "d").linkTime(UINT64_MAX).pid(UINT64_MAX).prot(255).localPort(65535)
          .remotePort(65535).localIp(longText).remoteIp("fe80::1"),
      ymtest::DetailRow().domain("x").linkTime(5).pid(1).prot(23).localPort(1).remotePort(2).localIp("::1")
          .remoteIp(""),
      ymtest::DetailRow().domain("x").linkTime(5).pid(12).prot(3).localPort(1).remotePort(2).localIp("::1")
          .remoteIp(""),
      ymtest::DetailRow().domain(std::string("n\0ul", 4)).linkTime(9).pid(7).prot(17).localPort(53).remotePort(53)
          .localIp(std::string("1\0", 2)).remoteIp(longText),
      ymtest::DetailRow().domain("short").linkTime(1).pid(2).prot(1).localPort(3).remotePort(4).localIp("a")
          .remoteIp("b"),
  };
  // One object serves all the rows, as it is the reuse of its buffer that is being tested. setRow
  // has to be called for a row before either key is read.
  ConnectionKeyTexts keys;
  for (const NetflowActionModel& row : rows) {
    NetflowFlowView view;
    view.appid = row.appid;
    view.domain = row.domain;
    view.local_ip = row.local_ip;
    view.remote_ip = row.remote_ip;
    view.link_time = row.link_time;
    view.pid = row.pid;
    view.prot = row.prot;
    view.local_port = row.local_port;
    view.remote_port = row.remote_port;
    keys.setRow(view);
    EXPECT_EQ(keys.connectionKey(), connectionKey(row));
    EXPECT_EQ(keys.domainConnectionKey(), domainConnectionKey(row));
    EXPECT_EQ(keys.connectionKey(), connectionKey(row));  // either order
  }
}

}  // namespace
}  // namespace ymtest
