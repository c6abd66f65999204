// The facade over a real user database: each list mirrors its database
// operation, the trend's buckets and sources, the two summaries, and the
// answers of a database that cannot open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query/ym_app_data.h"
#include "query/ym_app_netflow_action.h"
#include "query_scene.h"
#include "ym/clock.h"
#include "ym/refptr.h"
#include "ymusers_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

using Point = std::pair<uint64_t, uint64_t>;  // flow, time

// Each reader takes over the caller's reference and releases it.
std::vector<std::string> texts(AppStringArray* array) {
  // The loop tests `owned` first, so a null list comes back as an empty vector. A test that must
  // tell null from an empty list has to compare the pointer itself.
  auto owned = Ym::RefPtr<AppStringArray>::adopt(array);
  std::vector<std::string> out;
  for (int32_t i = 0; owned && i < owned->size(); ++i) out.push_back(owned->at(i)->value());
  return out;
}

std::vector<std::string> appIds(AppDataArray* array) {
  auto owned = Ym::RefPtr<AppDataArray>::adopt(array);
  std::vector<std::string> out;
  // The cast relies on the facade filling its application lists with YmAppData objects, whose id()
  // is what the tests compare.
  for (int32_t i = 0; owned && i < owned->size(); ++i) out.push_back(static_cast<YmAppData*>(owned->at(i))->id());
  return out;
}

std::vector<Point> points(AppFlowArray* array) {
  auto owned = Ym::RefPtr<AppFlowArray>::adopt(array);
  std::vector<Point> out;
  for (int32_t i = 0; owned && i < owned->size(); ++i) out.emplace_back(owned->at(i)->flow(), owned->at(i)->time());
  return out;
}

class Facade : public QueryScene {
 protected:
  // The scene comes first because the facade reads the database the scene provides. The added
  // reference is the fixture's own.
  void SetUp() override {
    QueryScene::SetUp();
    facade = new YmAppNetflowAction();
    facade->addRef();
  }
  void TearDown() override {
    // A test that releases the facade itself sets the pointer to null, and then nothing is left to
    // release here. Otherwise this must be the last reference, which is what a return of 1 means,
    // and the facade is gone before the scene is taken down.
    if (facade) {
      EXPECT_EQ(facade->release(), 1);
    }
    QueryScene::TearDown();
  }

  YmAppNetflowAction* facade = nullptr;
};

// ---- empty answers ----------------------------------------------------------

void expectEmptyAnswers(AppNetflowAction& f, uint64_t start, uint64_t end) {
  // Shared by the tests for a range without rows and for a database that does not open, because
  // both must look the same to a caller. Lists are compared with null directly, not through the
  // readers above, which would hide the difference.
  EXPECT_EQ(f.getNetflowApps(start, end), nullptr);
  EXPECT_EQ(f.getNetflowDomains(kApp, start, end), nullptr);
  EXPECT_EQ(f.getActionApps(start, end), nullptr);
  EXPECT_EQ(f.getActionDomains(kApp, start, end), nullptr);
  EXPECT_EQ(f.getDomainActions(kApp, start, end), nullptr);
  EXPECT_EQ(f.getDomainZones(kApp, "nowhere.example", start), nullptr);
  EXPECT_EQ(f.getNetflows(kApp, start, end), nullptr);
  // Ports come from the database as one text, so the facade wraps even an empty text in a list of
  // one element instead of answering null.
  EXPECT_EQ(texts(f.getDomainPorts(kApp, "nowhere.example", start)), std::vector<std::string>{""});
  // Each point carries the upper end of its bucket. A span of 1000 has step 200, giving times at
  // 200, 400, 600 and 800 after start; the fifth is `end` itself, so a remainder of the division
  // is never lost.
  const uint64_t step = (end - start) / 5;
  const std::vector<Point> zeros = {
      {0, start + step}, {0, start + 2 * step}, {0, start + 3 * step}, {0, start + 4 * step}, {0, end}};
  EXPECT_EQ(points(f.getAppFlowTrend(kApp, start, end)), zeros);
}

TEST_F(Facade, ARangeWithoutRowsGivesNullListsOneEmptyPortsTextAndFiveZeroPoints) {
  // Rows exist, but all of them before the range, so the file is open.
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase, 1, 2)});
  writer().insertAppActions({appActionRow(kApp, kBase, 1, 2)});
  writer().insertDomainActions({domainActionRow(kApp, "a.example", kBase, 1, 2, 3, 4)});
  // The two spans take both paths of the trend: exactly one hour reads the aggregates, one second
  // reads the detail rows.
  expectEmptyAnswers(*facade, kBase + 1, kBase + 1 + 3'600'000);
  expectEmptyAnswers(*facade, kBase + 1, kBase + 1 + 1000);
}

TEST_F(Facade, ADatabaseThatCannotOpenAnswersEmptyAndKeepsTheSummedFields) {
  YmAppNetflowAction closed("no/such user");  // not a path component: never opens
  expectEmptyAnswers(closed, 0, kBase);

  // Nine different values make each field recognisable. The first six are added to, so they
  // survive when there is nothing to add; the last three are assigned and must become 0. The call
  // still answers true.
  AppActionSummary app{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_TRUE(closed.getAppSummary(kApp, 0, kBase, app));
  EXPECT_EQ((std::vector<uint64_t>{app.send_flow, app.recv_flow, app.duration, app.count, app.block, app.pass}),
            (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(app.file_count, 0u);
  EXPECT_EQ(app.app_inc, 0);
  EXPECT_EQ(app.data_inc, 0);

  // The flows keep their starting values like the summed fields above, while the old ports text
  // must be replaced by an empty one.
  DomainActionSummary domain{1, 2, 0, 0, "stale"};
  EXPECT_TRUE(closed.getDomainSummary(kApp, "a.example", 0, kBase, domain));
  EXPECT_EQ(domain.send_flow, 1u);
  EXPECT_EQ(domain.recv_flow, 2u);
  EXPECT_EQ(domain.count, 0u);
  EXPECT_EQ(domain.duration, 0u);
  EXPECT_EQ(domain.ports, "");

  NetflowSummary merged{};
  // Unlike the two summaries, this operation reports the missing database through its result.
  EXPECT_FALSE(closed.mergeAppNetflow(kApp, 0, kBase, merged));
  closed.clearAllBefore(kBase);  // does nothing, raises nothing
  closed.clearNetflowsBefore(kBase);
}

// ---- lists --------------------------------------------------------------------

TEST_F(Facade, EachListHoldsWhatItsDatabaseOperationReturnsInItsOrder) {
  const std::string other = "org.example.mail";
  // Rows of two applications are mixed, and the domains are not inserted in alphabetical order, so
  // a missing filter or a reordered list would show in the comparisons below.
  writer().insertNetflows({netflowRow(kApp, "b.example", kBase + 1, 10, 20, 443),
                           netflowRow(other, "mail.example", kBase + 2, 1, 1, 993),
                           netflowRow(kApp, "a.example", kBase + 3, 30, 40, 80),
                           netflowRow(kApp, "b.example", kBase + 4, 50, 60, 8443)});
  writer().insertAppActions({appActionRow(other, kBase + 5, 1, 2), appActionRow(kApp, kBase + 6, 3, 4)});
  writer().insertDomainActions({domainActionRow(kApp, "b.example", kBase + 7, 1, 2, 3, 4),
                                domainActionRow(kApp, "a.example", kBase + 8, 5, 6, 7, 8)});
  writer().upsertAppPorts({{0, kBase + 1, 443, kApp, "b.example"}, {0, kBase + 4, 8443, kApp, "b.example"}});
  writer().upsertDomainZones({{0, kBase + 1, kApp, "b.example", "Zone A"}, {0, kBase + 4, kApp, "b.example", "Zone B"}});
  const uint64_t from = kBase;
  const uint64_t to = kBase + 100;

  // The writer's own select serves as the reference for each list. Its size is asserted first,
  // since two empty results would compare equal and prove nothing.
  const auto netflowApps = writer().selectNetflowAppIds(from, to);
  ASSERT_EQ(netflowApps.size(), 2u);
  EXPECT_EQ(appIds(facade->getNetflowApps(from, to)), netflowApps);
  const auto actionApps = writer().selectActionAppIds(from, to);
  ASSERT_EQ(actionApps.size(), 2u);
  EXPECT_EQ(appIds(facade->getActionApps(from, to)), actionApps);

  const auto netflowDomains = writer().selectNetflowDomains(kApp, from, to);
  ASSERT_FALSE(netflowDomains.empty());
  EXPECT_EQ(texts(facade->getNetflowDomains(kApp, from, to)), netflowDomains);
  const auto actionDomains = writer().selectActionDomains(kApp, from, to);
  ASSERT_EQ(actionDomains.size(), 2u);
  EXPECT_EQ(texts(facade->getActionDomains(kApp, from, to)), actionDomains);

  // getDomainZones takes a start but no end, so the reference select runs to one millisecond past
  // the current time. Both zones lie at kBase + 1 and kBase + 4, well inside it.
  const auto zones = writer().selectDomainZones(kApp, "b.example", from, static_cast<uint64_t>(ym::nowMs()) + 1);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(texts(facade->getDomainZones(kApp, "b.example", from)), zones);
  // The select returns all ports as a single text, which the facade must pass on unchanged as its
  // only element.
  const std::string ports = writer().selectDomainPorts(kApp, "b.example", from);
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(texts(facade->getDomainPorts(kApp, "b.example", from)), std::vector<std::string>{ports});

  const auto domainRows = writer().selectDomainActions(kApp, from, to);
  auto domainActions = Ym::RefPtr<DomainActionArray>::adopt(facade->getDomainActions(kApp, from, to));
  ASSERT_TRUE(domainActions);
  ASSERT_EQ(domainActions->size(), static_cast<int32_t>(domainRows.size()));
  // The sizes were compared with ASSERT before this loop, because at() answers null past the end
  // and `got` is used without a check.
  for (uint32_t i = 0; i < domainRows.size(); ++i) {
    const DomainAction* got = domainActions->at(i);
    EXPECT_EQ(got->domain(), domainRows[i].domain);
    EXPECT_EQ(got->sendFlow(), domainRows[i].send_flow);
    EXPECT_EQ(got->recvFlow(), domainRows[i].recv_flow);
    EXPECT_EQ(got->duration(), domainRows[i].duration);
    EXPECT_EQ(got->count(), domainRows[i].count);
  }

  const auto netflowRows = writer().selectNetflows(kApp, from, to);
  auto netflows = Ym::RefPtr<AppNetflowArray>::adopt(facade->getNetflows(kApp, from, to));
  ASSERT_TRUE(netflows);
  // Three of the four inserted rows belong to kApp; the fourth is the other application's and must
  // not appear.
  ASSERT_EQ(netflows->size(), 3);
  for (uint32_t i = 0; i < netflowRows.size(); ++i) {
    const AppNetflow* got = netflows->at(i);
    EXPECT_EQ(got->timestamp(), netflowRows[i].timestamp);
    EXPECT_EQ(got->remotePort(), netflowRows[i].remote_port);
    EXPECT_EQ(got->domain(), netflowRows[i].domain);
    EXPECT_EQ(got->sendFlow(), netflowRows[i].send_flow);
  }
  // Index 3 is the first one past the three rows, and it gives null rather than an error.
  EXPECT_EQ(netflows->at(3), nullptr);
}

// The results must hold their own data. They are all fetched while the facade lives, then read
// after its last release has closed the database.
TEST_F(Facade, ResultsOutliveTheirFacade) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 10, 20, 443)});
  writer().insertDomainActions({domainActionRow(kApp, "a.example", kBase + 2, 1, 2, 3, 4)});
  AppNetflowArray* netflows = facade->getNetflows(kApp, kBase, kBase + 10);
  AppFlowArray* trend = facade->getAppFlowTrend(kApp, kBase, kBase + 10);
  DomainActionArray* domains = facade->getDomainActions(kApp, kBase, kBase + 10);
  AppStringArray* names = facade->getNetflowDomains(kApp, kBase, kBase + 10);
  ASSERT_TRUE(netflows && trend && domains && names);

  EXPECT_EQ(facade->release(), 1);  // closes the database
  facade = nullptr;

  EXPECT_EQ(netflows->at(0)->remoteIp(), "a.example");
  EXPECT_EQ(netflows->at(0)->recvFlow(), 20u);
  // The only row carries 10 + 20 bytes. Points are running totals, so the fifth holds all 30
  // although the row, one millisecond after start, falls into the first bucket.
  EXPECT_EQ(trend->at(4)->flow(), 30u);
  EXPECT_EQ(trend->at(4)->time(), kBase + 10);
  EXPECT_EQ(domains->at(0)->count(), 4u);
  EXPECT_EQ(names->at(0)->value(), "a.example");
  // No test code added a reference to these four, so one release each must be the last and return
  // 1.
  for (Ym::RefBase* result : std::vector<Ym::RefBase*>{netflows, trend, domains, names}) {
    EXPECT_EQ(result->release(), 1);
  }
}

// ---- trend --------------------------------------------------------------------

TEST_F(Facade, TheTrendReadsDetailRowsUnderOneHourAndAggregatesFromOneHour) {
  // Both tables get a row for the same application and time but with different sizes, so the flow
  // tells which one was read: 1 + 2 = 3 from the detail row, 100 + 200 = 300 from the aggregate.
  // One millisecond of span decides between them.
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 10, 1, 2)});
  writer().insertAppActions({appActionRow(kApp, kBase + 10, 100, 200)});
  EXPECT_EQ(points(facade->getAppFlowTrend(kApp, kBase, kBase + 3'599'999)).back().first, 3u);
  EXPECT_EQ(points(facade->getAppFlowTrend(kApp, kBase, kBase + 3'600'000)).back().first, 300u);
}

struct TrendCase {
  const char* name;
  uint64_t span;
  std::vector<std::pair<uint64_t, uint64_t>> rows;  // offset from start, bytes sent
  std::vector<Point> expected;                      // time as offset from start
};

// Expected flows are running totals, not amounts per bucket. For span 10 the row at offset 2 opens
// the second bucket, so the points grow 1, 11, 111, 1111 and end at 1111 + 10000 + 20000 = 31111.
// Each row inside a range has its own size, so a lost or misplaced row changes the sum in a
// recognisable way.
TEST_F(Facade, TheTrendsBucketsLoseNoRowOfTheRange) {
  const uint64_t start = kBase;
  const TrendCase cases[] = {
      // step 2: a row exactly on every bucket boundary, one on the range's
      // last millisecond, and two just outside.
      {"span 10",
       10,
       {{0, 1}, {2, 10}, {4, 100}, {6, 1000}, {8, 10000}, {9, 20000}, {10, 900000}, {uint64_t(-1), 900000}},
       {{1, 2}, {11, 4}, {111, 6}, {1111, 8}, {31111, 10}}},
      // step 1: a row on every millisecond; the last bucket is three wide.
      {"span 7",
       7,
       {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}, {7, 900000}},
       {{1, 1}, {3, 2}, {7, 3}, {15, 4}, {127, 7}}},
      // step 0: the first four buckets are empty, the fifth is the range.
      {"span 3", 3, {{0, 1}, {1, 2}, {2, 4}, {3, 900000}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {7, 3}}},
  };
  // All cases start at the same time, so each uses an application id of its own to keep its rows
  // out of the other cases' totals.
  const std::string apps[] = {"app.span10", "app.span7", "app.span3"};
  for (size_t c = 0; c < std::size(cases); ++c) {
    std::vector<NetflowActionModel> rows;
    uint16_t port = 1000;
    for (const auto& [offset, bytes] : cases[c].rows) {
      // The offset uint64_t(-1) wraps in the addition and lands on start - 1, the millisecond just
      // before the range.
      rows.push_back(netflowRow(apps[c], "a.example", start + offset, bytes, 0, port++));
    }
    writer().insertNetflows(rows);
    std::vector<Point> expected;
    // The pairs are the other way round here than in `rows`: flow first, then the time offset.
    for (const auto& [flow, offset] : cases[c].expected) expected.emplace_back(flow, start + offset);
    EXPECT_EQ(points(facade->getAppFlowTrend(apps[c], start, start + cases[c].span)), expected) << cases[c].name;
  }
}

TEST_F(Facade, TheLastTrendPointIsTheTotalOfTheRange) {
  std::vector<NetflowActionModel> rows;
  uint64_t total = 0;
  // Offsets 0, 3, up to 96 make 33 rows, each worth (offset + 1) + 2 * offset = 3 * offset + 1
  // bytes, 4785 in all. The span of 97 is not divisible by five: the step is 19 and the last
  // bucket covers offsets 76 to 96.
  for (uint64_t offset = 0; offset < 97; offset += 3) {
    rows.push_back(netflowRow(kApp, "a.example", kBase + offset, offset + 1, 2 * offset, uint16_t(offset)));
    total += 3 * offset + 1;
  }
  writer().insertNetflows(rows);
  uint64_t send = 0;
  uint64_t recv = 0;
  writer().sumAppFlow(kApp, kBase, kBase + 97, true, send, recv);
  // Confirms the total through the database's own sum first, so a later mismatch points at the
  // trend and not at the inserted rows.
  ASSERT_EQ(send + recv, total);
  const auto trend = points(facade->getAppFlowTrend(kApp, kBase, kBase + 97));
  ASSERT_EQ(trend.size(), 5u);
  EXPECT_EQ(trend.back(), Point(total, kBase + 97));
  // Running totals can stay level over an empty bucket but must not fall.
  for (size_t i = 1; i < trend.size(); ++i) EXPECT_LE(trend[i - 1].first, trend[i].first);
}

// ---- summaries ------------------------------------------------------------------

TEST_F(Facade, TheAppSummaryAddsSixFieldsAndAssignsThree) {
  AppActionModel first = appActionRow(kApp, kBase + 10, 100, 200);
  first.duration = 3000;
  first.count = 4;
  first.block = 5;
  first.pass = 6;
  AppActionModel second = appActionRow(kApp, kBase + 20, 1000, 2000);
  second.duration = 30000;
  second.count = 40;
  second.block = 50;
  second.pass = 60;
  // Lies exactly on the end of the range, which is exclusive, so its 7 bytes each way must not
  // reach the sums.
  AppActionModel outside = appActionRow(kApp, kBase + 100, 7, 7);
  writer().insertAppActions({first, second, outside});
  // One file record lies before the range and one inside it. The expected figures are taken from
  // queryAppFileDataInc below instead of being worked out by hand.
  ASSERT_TRUE(writer().insertAppFileRecord({0, kApp, kBase - 50, 3, 1000, 500}));
  ASSERT_TRUE(writer().insertAppFileRecord({0, kApp, kBase + 30, 9, 4000, 800}));

  int64_t appInc = 0;
  int64_t dataInc = 0;
  uint64_t fileCount = 0;
  writer().queryAppFileDataInc(kApp, kBase, kBase + 100, appInc, dataInc, fileCount);
  ASSERT_NE(fileCount, 0u);  // the three assigned fields are not trivially 0

  // The first six fields start at 1 to 6 and must keep that on top of the rows, as in 1 + 100 +
  // 1000 = 1101 for send_flow. The last three start with odd values that must vanish, because they
  // are assigned.
  AppActionSummary summary{1, 2, 3, 4, 5, 6, 777, -888, -999};
  EXPECT_TRUE(facade->getAppSummary(kApp, kBase, kBase + 100, summary));
  EXPECT_EQ(summary.send_flow, 1u + 100 + 1000);
  EXPECT_EQ(summary.recv_flow, 2u + 200 + 2000);
  EXPECT_EQ(summary.duration, 3u + 3000 + 30000);
  EXPECT_EQ(summary.count, 4u + 4 + 40);
  EXPECT_EQ(summary.block, 5u + 5 + 50);
  EXPECT_EQ(summary.pass, 6u + 6 + 60);
  EXPECT_EQ(summary.file_count, fileCount);
  EXPECT_EQ(summary.app_inc, appInc);
  EXPECT_EQ(summary.data_inc, dataInc);
}

// `count` and `duration` are what the aggregate row holds. The two flags say for each field
// whether the answer is expected from the detail rows instead.
struct DomainCase {
  const char* domain;
  uint64_t count;
  uint64_t duration;
  bool countFromDetail;
  bool durationFromDetail;
};

// The fallback is decided for each field separately. With an aggregate count of 0 and duration of
// 700, the count comes from the detail as 5 while the duration stays 700, not 10000.
TEST_F(Facade, TheDomainSummaryFallsBackToTheDetailOnlyWhereTheAggregatesGiveZero) {
  const DomainCase cases[] = {
      {"both.example", 3, 3000, false, false},
      {"none.example", 0, 0, true, true},
      {"nocount.example", 0, 700, true, false},
      {"noduration.example", 4, 0, false, true},
  };
  for (const DomainCase& c : cases) {
    // The detail rows always disagree with the aggregates: five connections,
    // 5 x 2000 ms.
    std::vector<NetflowActionModel> detail;
    for (uint16_t port = 1; port <= 5; ++port) {
      detail.push_back(netflowRow(kApp, c.domain, kBase + port, 1, 1, port, 2000));
    }
    writer().insertNetflows(detail);
    writer().upsertAppPorts({{0, kBase + 1, 443, kApp, c.domain}, {0, kBase + 2, 80, kApp, c.domain}});
    // none.example gets no aggregate row at all, whereas the two mixed cases have a row in which
    // just one of the fields is zero.
    if (c.count || c.duration) {
      writer().insertDomainActions({domainActionRow(kApp, c.domain, kBase + 10, 100, 200, c.duration, c.count)});
    }
  }
  for (const DomainCase& c : cases) {
    // Checks that the detail really gives 5 connections and 10000 ms, values no aggregate row
    // uses, so the source of each answer is unmistakable.
    const uint64_t detailCount = writer().countDomainConnections(kApp, c.domain, kBase, kBase + 100);
    const uint64_t detailDuration = writer().sumDomainDuration(kApp, c.domain, kBase, kBase + 100);
    ASSERT_EQ(detailCount, 5u) << c.domain;
    ASSERT_EQ(detailDuration, 10000u) << c.domain;

    DomainActionSummary summary{1, 2, 0, 0, "stale"};
    EXPECT_TRUE(facade->getDomainSummary(kApp, c.domain, kBase, kBase + 100, summary));
    EXPECT_EQ(summary.count, c.countFromDetail ? detailCount : c.count) << c.domain;
    EXPECT_EQ(summary.duration, c.durationFromDetail ? detailDuration : c.duration) << c.domain;
    // The flows have no fallback. With an aggregate row they become 1 + 100 and 2 + 200; without
    // one they keep 1 and 2, even though the detail rows hold bytes.
    const bool aggregated = c.count || c.duration;
    EXPECT_EQ(summary.send_flow, aggregated ? 101u : 1u) << c.domain;
    EXPECT_EQ(summary.recv_flow, aggregated ? 202u : 2u) << c.domain;
    EXPECT_EQ(summary.ports, writer().selectDomainPorts(kApp, c.domain, kBase)) << c.domain;
    EXPECT_FALSE(summary.ports.empty()) << c.domain;
  }
}

// ---- the add-in's own operations and the life of a facade -----------------------

TEST_F(Facade, MergeTotalsAndClearsReachTheDatabase) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 10, 20, 443, 1000),
                           netflowRow(kApp, "a.example", kBase + 2, 30, 40, 80, 2000)});
  NetflowSummary expected{};
  ASSERT_TRUE(writer().summarizeAppNetflows(kApp, kBase, kBase + 10, expected));
  NetflowSummary merged{};
  // The flows are plain sums of both rows, 10 + 30 sent and 20 + 40 received. Count and duration
  // are compared with the writer's own summary of the same range.
  EXPECT_TRUE(facade->mergeAppNetflow(kApp, kBase, kBase + 10, merged));
  EXPECT_EQ(merged.send_flow, 40u);
  EXPECT_EQ(merged.recv_flow, 60u);
  EXPECT_EQ(merged.count, expected.count);
  EXPECT_EQ(merged.duration, expected.duration);

  // Repeated calls must give the same database object, not a new one each time.
  EXPECT_EQ(&facade->addinDatabase(), &facade->addinDatabase());
  // The bound is exclusive: the row at kBase + 1 goes and the one at kBase + 2 stays, until the
  // next clear with a bound of kBase + 3 removes it too.
  facade->clearNetflowsBefore(kBase + 2);
  EXPECT_EQ(writer().selectNetflows(kApp, kBase, kBase + 10).size(), 1u);
  facade->clearAllBefore(kBase + 3);
  EXPECT_TRUE(writer().selectNetflows(kApp, kBase, kBase + 10).empty());
}

TEST_F(Facade, ADefaultFacadeFollowsTheSignedInUser) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 1, 1)});
  EXPECT_EQ(appIds(facade->getNetflowApps(kBase, kBase + 10)), std::vector<std::string>{kApp});

  ymusers_ctl_signIn("someone-else");
  // The new facade is made only after the flush has succeeded, so that the change of user has been
  // dealt with by then.
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  auto other = Ym::RefPtr<YmAppNetflowAction>::adopt(new YmAppNetflowAction());
  // The same range gave kApp a moment ago; null shows that the new facade does not read the first
  // user's rows.
  EXPECT_EQ(other->getNetflowApps(kBase, kBase + 10), nullptr);
}

TEST_F(Facade, AFacadeEndsByDeleteOrByItsOnlyRelease) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 1, 1)});
  // Each facade runs a query before it ends, so there is an open database to close in both ways of
  // ending.
  auto* deleted = new YmAppNetflowAction();
  EXPECT_EQ(texts(deleted->getNetflowDomains(kApp, kBase, kBase + 10)), std::vector<std::string>{"a.example"});
  delete deleted;  // how the add-in ends its own facade

  auto* released = new YmAppNetflowAction();
  EXPECT_EQ(texts(released->getNetflowDomains(kApp, kBase, kBase + 10)), std::vector<std::string>{"a.example"});
  // No addRef was called on this facade, so the count is still at its initial value and one
  // release is enough to destroy it.
  EXPECT_EQ(released->refCount(), Ym::INITIAL_REF);
  EXPECT_EQ(released->release(), 1);

  // The file was closed cleanly both times: the writer goes on.
  writer().insertNetflows({netflowRow(kApp, "b.example", kBase + 2, 1, 1)});
  // Finds the row written before the two facades as well as the one just added, so ending them
  // lost nothing.
  EXPECT_EQ(writer().selectNetflows(kApp, kBase, kBase + 10).size(), 2u);
}

}  // namespace
}  // namespace ymtest
