// Every operation on the user's database: ranges, orders, limits, upserts,
// sums and counts, and what a failing batch leaves behind.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "db_fixture.h"
#include "table_rows.h"
#include "ym/clock.h"

namespace {

using namespace ymnetflowaction;
using ymtest::NetworkActionDBTest;
using ymtest::RawDb;

using ymtest::AppActionRow;
using ymtest::AppFileRow;
using ymtest::AppPortRow;
using ymtest::DetailRow;
using ymtest::DomainActionRow;
using ymtest::DomainZoneRow;

// One increment of the connection linked at 1000: 10 bytes out, 20 in, over
// 1000 ms.
NetflowActionModel flow(uint64_t ts, std::string app = "app", std::string domain = "d") {
  // The link time and the other key fields are the same in each row, so all rows made here count
  // as one connection whatever their timestamp. Tests that need a second connection change
  // link_time.
  return DetailRow().app(std::move(app)).domain(std::move(domain)).at(ts).linkTime(1000).duration(1000).bytes(10, 20);
}

// Two rows that differ only in their timestamp have the same key for upsertAppPorts: the second
// refreshes the first instead of adding a row.
AppPortModel port(uint64_t ts, uint16_t number, std::string app = "app", std::string domain = "d") {
  return AppPortRow().app(std::move(app)).domain(std::move(domain)).at(ts).port(number);
}

AppFileModel fileRecord(uint64_t ts, uint64_t count, uint64_t appSize, uint64_t dataSize) {
  return AppFileRow().app("app").at(ts).fileCount(count).sizes(appSize, dataSize);
}

// Sorted here, so the tests that use it check which rows come back and not the order in which the
// query returns them.
std::vector<uint64_t> timestamps(const std::vector<NetflowActionModel>& rows) {
  std::vector<uint64_t> out;
  for (const auto& r : rows) out.push_back(r.timestamp);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ConnectionKey, JoinsTheNumbersThenTheAddresses) {
  const NetflowActionModel r = DetailRow()
                                 .linkTime(1700000000123)
                                 .pid(7)
                                 .prot(17)
                                 .localPort(5353)
                                 .remotePort(53)
                                 .localIp("10.0.0.2")
                                 .remoteIp("93.184.216.34");
  // The numbers are joined without separators in the order link time, process id, protocol, local
  // port, remote port: 1700000000123, 7, 17, 5353, 53. The local address follows, then the remote
  // one.
  EXPECT_EQ(connectionKey(r), "1700000000123717535353" "10.0.0.2" "93.184.216.34");
}

TEST_F(NetworkActionDBTest, RangesAreHalfOpen) {
  db->insertNetflows({flow(99), flow(100), flow(150), flow(200)});
  // 99 lies below the start and 200 equals the end, so both stay out; 100 equals the start and is
  // in.
  EXPECT_EQ(timestamps(db->selectNetflows("app", 100, 200)), (std::vector<uint64_t>{100, 150}));
  EXPECT_TRUE(db->selectNetflows("app", 150, 150).empty());
  EXPECT_TRUE(db->selectNetflowAppIds(150, 150).empty());
  EXPECT_EQ(db->countDomainConnections("app", "d", 150, 150), 0u);
  // Starting values other than zero show that sumAppFlow adds to what the caller passes in.
  // Callers that want a plain sum must set both to zero first.
  uint64_t send = 1, recv = 2;
  // With true the sums come from the detail rows; ActionSumsAddToTheSummaries passes false to read
  // the aggregated application rows instead.
  EXPECT_TRUE(db->sumAppFlow("app", 100, 200, true, send, recv));
  EXPECT_EQ(send, 1u + 2 * 10);  // added, not reset
  EXPECT_EQ(recv, 2u + 2 * 20);
}

TEST_F(NetworkActionDBTest, DistinctListsFollowTheOldestRow) {
  db->insertNetflows({flow(30, "b", "x"), flow(10, "a", "y"), flow(20, "b", "z"), flow(40, "a", "y")});
  // The oldest row of "a" is at 10 and that of "b" at 20, though a "b" row was stored first. For
  // the names of "b", "z" at 20 comes before "x" at 30.
  EXPECT_EQ(db->selectNetflowAppIds(0, 100), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db->selectNetflowDomains("b", 0, 100), (std::vector<std::string>{"z", "x"}));

  const AppActionModel a = AppActionRow().app("late").at(50);
  // The same row is stored twice, and still "late" is listed once, after "early" with its older
  // stamp.
  db->insertAppActions({a, AppActionRow().app("early").at(5), a});
  EXPECT_EQ(db->selectActionAppIds(0, 100), (std::vector<std::string>{"early", "late"}));
}

// The application list against the plain statement over the range, which
// orders each application by its first row: ties in time go to the earlier
// stored row, rows outside the range do not count.
TEST_F(NetworkActionDBTest, ApplicationListMatchesTheRangeStatementInOrder) {
  struct Row {
    uint64_t ts;
    const char* app;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    uint64_t start;
    uint64_t end;
    std::vector<std::string> expected;
  };
  // In TieAfterLaterRowsOfTheSameApp, "a" is stored first but at 9. Its first time is 5, shared
  // with "c", whose row at 5 was stored before that of "a". With "b" at 3 this gives b, c, a.
  const std::vector<Case> cases = {
      {"Empty", {}, 0, 100, {}},
      {"OneApp", {{5, "a"}, {6, "a"}}, 0, 100, {"a"}},
      {"ByFirstTime", {{30, "b"}, {10, "a"}, {20, "b"}, {40, "c"}}, 0, 100, {"a", "b", "c"}},
      {"TieGoesToTheEarlierRow", {{5, "b"}, {5, "a"}, {5, "c"}}, 0, 100, {"b", "a", "c"}},
      {"TieAfterLaterRowsOfTheSameApp", {{9, "a"}, {5, "c"}, {5, "a"}, {3, "b"}}, 0, 100, {"b", "c", "a"}},
      {"RowsBeforeTheStartDoNotCount", {{1, "a"}, {50, "b"}, {60, "a"}}, 10, 100, {"b", "a"}},
      {"EndIsExclusive", {{10, "a"}, {20, "b"}, {19, "c"}}, 10, 20, {"a", "c"}},
      {"AppsOnlyOutsideTheRange", {{1, "a"}, {200, "b"}, {50, "c"}}, 10, 100, {"c"}},
      {"NothingInTheRange", {{1, "a"}, {200, "b"}}, 10, 100, {}},
      {"OpenEnd", {{7, "z"}, {7, ""}, {3, "m"}}, 0, UINT64_MAX, {"m", "z", ""}},
      {"EmptyRange", {{5, "a"}}, 5, 5, {}},
  };
  using N = NetflowActionModel;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case starts with an empty detail table, so rows of the previous case cannot add
    // applications or decide a tie.
    db->get_storage().remove_all<N>();
    std::vector<N> rows;
    for (const Row& r : tc.rows) rows.push_back(flow(r.ts, r.app));
    db->insertNetflows(rows);
    // SQLite integers are signed 64-bit, so UINT64_MAX as a bound would not compare as the largest
    // value. Only the reference needs the clamp here: the operation under test gets the raw end
    // and has to cope with it.
    const uint64_t end = std::min<uint64_t>(tc.end, INT64_MAX);
    const auto reference = db->get_storage().select(
        sqlite::distinct(&N::appid),
        sqlite::where(sqlite::c(&N::timestamp) >= tc.start && sqlite::c(&N::timestamp) < end),
        sqlite::order_by(&N::timestamp));
    // The reference is checked against the table first, so a wrong expectation in a case is told
    // apart from a wrong result of selectNetflowAppIds.
    EXPECT_EQ(reference, tc.expected);
    EXPECT_EQ(db->selectNetflowAppIds(tc.start, tc.end), tc.expected);
  }
}

// The detail count and duration of one application and remote name against
// the plain range statement over the same rows: rows of other names and
// other applications at the same times, many rows sharing a time, repeated
// connections, both ends of the range.
TEST_F(NetworkActionDBTest, DomainDetailMatchesTheRangeStatement) {
  struct Row {
    uint64_t ts;
    const char* app;
    const char* domain;
    uint64_t link;      // link_time: rows with equal links are one connection
    uint64_t duration;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    uint64_t start;
    uint64_t end;
    uint64_t count;
    uint64_t duration;
  };
  // The count is of different connections, the duration of all rows. In OneConnectionSeenTwice two
  // rows share link 9, giving count 1 but 1000 + 2000 = 3000. In StartIsInsideEndIsOutside the
  // rows at 10 and 19 count, giving 2 and 2000 + 3000 = 5000.
  const std::vector<Case> cases = {
      {"Empty", {}, 0, 100, 0, 0},
      {"OneRow", {{5, "app", "d", 1, 1500}}, 0, 100, 1, 1500},
      {"OtherNamesAtTheSameTime",
       {{5, "app", "c", 1, 1000}, {5, "app", "d", 2, 2000}, {5, "app", "e", 3, 4000}},
       0, 100, 1, 2000},
      {"OtherAppsWithTheSameName", {{5, "other", "d", 1, 1000}, {6, "app", "d", 1, 3000}}, 0, 100, 1, 3000},
      {"ManyRowsShareOneTime",
       {{7, "app", "d", 1, 1000}, {7, "app", "d", 2, 1000}, {7, "app", "x", 3, 1000}, {7, "app", "d", 3, 1000}},
       0, 100, 3, 3000},
      {"OneConnectionSeenTwice", {{5, "app", "d", 9, 1000}, {6, "app", "d", 9, 2000}}, 0, 100, 1, 3000},
      {"StartIsInsideEndIsOutside",
       {{9, "app", "d", 1, 1000}, {10, "app", "d", 2, 2000}, {19, "app", "d", 3, 3000}, {20, "app", "d", 4, 4000}},
       10, 20, 2, 5000},
      {"OnlyOtherNamesInTheRange", {{1, "app", "d", 1, 1000}, {50, "app", "c", 2, 1000}}, 10, 100, 0, 0},
      {"TimesBetweenRowsOfOtherApps",
       {{3, "app", "d", 1, 1000}, {4, "b", "d", 2, 1000}, {5, "app", "c", 3, 1000}, {6, "app", "d", 4, 1000},
        {6, "b", "d", 5, 1000}},
       0, 100, 2, 2000},
      {"OpenEnd", {{7, "app", "d", 1, 1000}, {INT64_MAX - 1, "app", "d", 2, 2000}}, 0, UINT64_MAX, 2, 3000},
      {"EmptyRange", {{5, "app", "d", 1, 1000}}, 5, 5, 0, 0},
  };
  using N = NetflowActionModel;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    db->get_storage().remove_all<N>();
    std::vector<N> rows;
    for (const Row& r : tc.rows) {
      N row = flow(r.ts, r.app, r.domain);
      // Replaces the fixed link time from flow(), the one key field that varies in these cases, so
      // equal links mean the same connection.
      row.link_time = r.link;
      row.duration = r.duration;
      rows.push_back(row);
    }
    db->insertNetflows(rows);
    // The clamped end is INT64_MAX, so the OpenEnd row at INT64_MAX - 1 is still inside the
    // half-open range.
    const uint64_t end = std::min<uint64_t>(tc.end, INT64_MAX);
    const auto inRange = sqlite::where(sqlite::c(&N::timestamp) >= tc.start && sqlite::c(&N::timestamp) < end &&
                                       sqlite::c(&N::appid) == std::string("app") &&
                                       sqlite::c(&N::domain) == std::string("d"));
    // The set folds rows of one connection into a single key, which is the count that
    // countDomainConnections has to match.
    std::set<std::string> keys;
    for (const N& row : db->get_storage().get_all<N>(inRange)) keys.insert(connectionKey(row));
    // An SQL sum over no rows is NULL, which arrives as an empty optional and is compared as 0
    // below.
    const std::optional<double> sum = db->get_storage().sum(&N::duration, inRange);
    EXPECT_EQ(keys.size(), tc.count);
    EXPECT_EQ(sum ? static_cast<uint64_t>(*sum) : 0u, tc.duration);
    EXPECT_EQ(db->countDomainConnections("app", "d", tc.start, tc.end), tc.count);
    EXPECT_EQ(db->sumDomainDuration("app", "d", tc.start, tc.end), tc.duration);
  }
}

TEST_F(NetworkActionDBTest, DomainPortsAreTheTenOldestInTheRange) {
  // Read once, so that all stamps are relative to the same moment. selectDomainPorts takes only a
  // start; the end of its range is the current time.
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());
  std::vector<AppPortModel> rows;
  // Stored newest first, so the ascending result must come from the timestamps and not from the
  // order of insertion. Port 1001 is stamped now - 999 and 1012 now - 988; with a limit of ten,
  // 1011 and 1012 drop out.
  for (uint16_t i = 12; i >= 1; --i) rows.push_back(port(now - 1000 + i, static_cast<uint16_t>(1000 + i)));
  rows.push_back(port(now - 5000, 1));      // before the start
  rows.push_back(port(now + 3600000, 2));   // after now
  // Has the same stamp as port 1001 but another application, so it must not take one of the ten
  // places.
  rows.push_back(port(now - 999, 3, "other"));
  db->upsertAppPorts(rows);
  EXPECT_EQ(db->selectDomainPorts("app", "d", now - 1000),
            "1001/1002/1003/1004/1005/1006/1007/1008/1009/1010");
  EXPECT_EQ(db->selectDomainPorts("other", "d", now - 1000), "3");
  EXPECT_EQ(db->selectDomainPorts("nobody", "d", 0), "");
}

TEST_F(NetworkActionDBTest, UpsertWithARepeatedKeyInsertsThenRefreshes) {
  // 443 is inserted at 10 and 80 at 11; the second 443 then finds the row made earlier in the same
  // batch. It keeps id 1 and its stamp moves from 10 to 20, so two rows remain.
  db->upsertAppPorts({port(10, 443), port(11, 80), port(20, 443)});
  auto rows = db->get_storage().get_all<AppPortModel>(sqlite::order_by(&AppPortModel::id));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1u);
  EXPECT_EQ(rows[0].port, 443);
  EXPECT_EQ(rows[0].timestamp, 20u);
  EXPECT_EQ(rows[1].port, 80);

  db->upsertDomainZones({DomainZoneRow().app("app").domain("d").zone("EU").at(1),
                         DomainZoneRow().app("app").domain("d").zone("EU").at(2),
                         DomainZoneRow().app("app").domain("d").zone("US").at(3)});
  EXPECT_EQ(db->selectDomainZones("app", "d", 0, 10), (std::vector<std::string>{"EU", "US"}));
  EXPECT_EQ(db->selectDomainZones("app", "d", 0, 2), (std::vector<std::string>{}));  // EU moved to 2
}

TEST_F(NetworkActionDBTest, DomainZonesRepeatPerRow) {
  for (const DomainZoneModel zone : {DomainZoneRow().app("app").domain("d").zone("EU").at(3),
                                      DomainZoneRow().app("app").domain("d").zone("EU").at(1),
                                      DomainZoneRow().app("app").domain("d").zone("US").at(2)}) {
    db->get_storage().insert(zone);
  }
  EXPECT_EQ(db->selectDomainZones("app", "d", 0, 10), (std::vector<std::string>{"EU", "US", "EU"}));
}

TEST_F(NetworkActionDBTest, ConnectionsAreCountedByKey) {
  NetflowActionModel first = flow(1);
  NetflowActionModel sameConnection = flow(2);
  // Neither the duration nor the bytes sent are part of the connection key, so this row still
  // belongs to the first connection.
  sameConnection.duration = 4000;
  sameConnection.send_flow = 999;
  NetflowActionModel otherConnection = flow(3);
  otherConnection.link_time = 2000;
  db->insertNetflows({first, sameConnection});
  EXPECT_EQ(db->countDomainConnections("app", "d", 0, 10), 1u);
  db->insertNetflows({otherConnection});
  EXPECT_EQ(db->countDomainConnections("app", "d", 0, 10), 2u);
  EXPECT_EQ(db->countDomainConnections("app", "elsewhere", 0, 10), 0u);
}

TEST_F(NetworkActionDBTest, SummaryAddsSumsAndAssignsCount) {
  NetflowActionModel other = flow(2);
  // Gives the second row a key of its own, so that the summary has two connections to count.
  other.link_time = 5;
  db->insertNetflows({flow(1), other});
  NetflowSummary summary{0, 0, 0, 0};
  EXPECT_TRUE(db->summarizeAppNetflows("app", 0, 10, summary));
  // The second call on the same summary separates adding from assigning. Each call adds 2 * 10
  // sent, 2 * 20 received and 2 * 1000 ms, giving 40, 80 and 4000, while the count stays 2 and
  // does not become 4.
  EXPECT_TRUE(db->summarizeAppNetflows("app", 0, 10, summary));
  EXPECT_EQ(summary.send_flow, 40u);
  EXPECT_EQ(summary.recv_flow, 80u);
  EXPECT_EQ(summary.duration, 4000u);
  EXPECT_EQ(summary.count, 2u);
}

TEST_F(NetworkActionDBTest, DomainDurationIsTheSqlSum) {
  // With no rows the SQL sum is NULL, and the operation turns it into 0.
  EXPECT_EQ(db->sumDomainDuration("app", "d", 0, 10), 0u);
  NetflowActionModel longer = flow(2);
  longer.duration = 2500;
  db->insertNetflows({flow(1), longer, flow(3, "app", "other")});
  // 1000 + 2500 for the two rows of "d"; the row of the other domain is left out. Both rows are
  // one connection, and still both durations count.
  EXPECT_EQ(db->sumDomainDuration("app", "d", 0, 10), 3500u);
}

// The duration asked right after a count of the same rows comes from that
// count's reading only while nothing changed the file: a row written in
// between, through this connection or another one, is in the duration;
// another pair or range, and a duration the engine's own sum would not give
// as an exact integer, are read anew.
TEST_F(NetworkActionDBTest, TheDurationAfterACountSeesEveryRowWrittenInBetween) {
  NetflowActionModel longer = flow(2);
  longer.duration = 2500;
  db->insertNetflows({flow(1), longer, flow(3, "app", "other")});
  struct Case {
    const char* what;
    std::function<void()> between;
    const char* domain;
    uint64_t end;
    uint64_t duration;
  };
  RawDb other(path, ymtest::kUserKey);
  const std::vector<Case> cases = {
      {"nothing", [] {}, "d", 10, 3500},
      {"a row through this connection", [&] { db->insertNetflows({flow(4)}); }, "d", 10, 4500},
      {"a row through another connection",
       [&] {
         ASSERT_EQ(other.exec("INSERT INTO netflow_action_note (timestamp, appid, domain, link_time, duration, "
                              "send_flow, recv_flow, pid, family, prot, local_ip, local_port, remote_ip, "
                              "remote_port, zone, end_time, remote_ip_type) "
                              "VALUES (5, 'app', 'd', 1000, 700, 0, 0, 0, 2, 6, '', 0, '', 0, '', 5, 0)"),
                   SQLITE_OK);
       },
       "d", 10, 5200},
      {"another range", [] {}, "d", 3, 3500},
      {"another domain", [] {}, "other", 10, 1000},
  };
  for (const Case& c : cases) {
    db->countDomainConnections("app", "d", 0, 10);
    c.between();
    EXPECT_EQ(db->sumDomainDuration("app", c.domain, 0, c.end), c.duration) << c.what;
  }
  // Durations whose sum overflows the engine's integers: it answers with an
  // error, so the count's own addition is never what the duration gives.
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET duration = 9223372036854775807 WHERE timestamp IN (1, 2)"),
            SQLITE_OK);
  db->countDomainConnections("app", "d", 0, 10);
  EXPECT_ANY_THROW(db->sumDomainDuration("app", "d", 0, 10));
}

TEST_F(NetworkActionDBTest, ActionSumsAddToTheSummaries) {
  const AppActionModel a =
      AppActionRow().app("app").at(5).bytes(1, 2).duration(3).count(4).block(5).pass(6).fileCount(77);
  db->insertAppActions({a, a});
  // Each total starts at 10 and gains twice the value in the row: 10 + 2 * 1 = 12 bytes sent, up
  // to 10 + 2 * 6 = 22 passes.
  AppActionSummary app{10, 10, 10, 10, 10, 10, 0, 0, 0};
  EXPECT_TRUE(db->sumAppActions("app", 0, 10, app));
  EXPECT_EQ(app.send_flow, 12u);
  EXPECT_EQ(app.recv_flow, 14u);
  EXPECT_EQ(app.duration, 16u);
  EXPECT_EQ(app.count, 18u);
  EXPECT_EQ(app.block, 20u);
  EXPECT_EQ(app.pass, 22u);
  // The rows carry a file count of 77, yet the field keeps its starting value: sumAppActions does
  // not touch it.
  EXPECT_EQ(app.file_count, 0u);  // filled elsewhere
  uint64_t send = 0, recv = 0;
  EXPECT_TRUE(db->sumAppFlow("app", 0, 10, false, send, recv));
  EXPECT_EQ(send, 2u);
  EXPECT_EQ(recv, 4u);

  db->insertDomainActions({DomainActionRow().app("app").domain("d").at(5).bytes(1, 2).duration(3).count(4)});
  // The text in the ports field is there to show that sumDomainActions leaves it alone.
  DomainActionSummary domain{0, 0, 0, 0, "kept"};
  EXPECT_TRUE(db->sumDomainActions("app", "d", 0, 10, domain));
  EXPECT_EQ(domain.send_flow, 1u);
  EXPECT_EQ(domain.count, 4u);
  EXPECT_EQ(domain.ports, "kept");
  EXPECT_EQ(db->selectDomainActions("app", 0, 10).size(), 1u);
  EXPECT_EQ(db->selectActionDomains("app", 0, 10), (std::vector<std::string>{"d"}));
}

TEST_F(NetworkActionDBTest, AppFileIncrementsAgainstTheLastEarlierRecord) {
  struct Case {
    const char* what;
    std::vector<AppFileModel> records;
    uint64_t count;
    int64_t appInc;
    int64_t dataInc;
  };
  // The count is that of the newest record in the range, or 0. Each increment is the newest size
  // in the range minus the newest size before it, a missing side counting as 0. For "both,
  // shrinking" that is 550 - 600 = -50 and 100 - 80 = 20, so the results must be signed.
  const Case cases[] = {
      {"none", {}, 0, 0, 0},
      {"only before the range", {fileRecord(10, 3, 500, 70), fileRecord(50, 4, 600, 80)}, 0, -600, -80},
      {"only in the range", {fileRecord(100, 3, 500, 70), fileRecord(150, 5, 700, 90)}, 5, 700, 90},
      {"both, shrinking", {fileRecord(50, 4, 600, 80), fileRecord(120, 6, 550, 100)}, 6, -50, 20},
      {"at the end is outside", {fileRecord(200, 9, 900, 900)}, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // UINT64_MAX >> 1 is the largest signed 64-bit value, so the records of the previous case all
    // lie below it and are deleted.
    db->deleteAllBefore(UINT64_MAX >> 1);
    for (const AppFileModel& r : k.records) EXPECT_TRUE(db->insertAppFileRecord(r));
    env.clearLogs();
    // The outputs start at 1 to show that this query overwrites them, unlike sumAppFlow and the
    // summaries, which add. The "none" case would otherwise return 1 instead of 0.
    int64_t appInc = 1, dataInc = 1;
    uint64_t count = 1;
    EXPECT_TRUE(db->queryAppFileDataInc("app", 100, 200, appInc, dataInc, count));
    EXPECT_EQ(count, k.count);
    EXPECT_EQ(appInc, k.appInc);
    EXPECT_EQ(dataInc, k.dataInc);
    EXPECT_EQ(env.messages(2, "ymnetflowaction::NetworkActionDB::queryAppFileDataInc"),
              (std::vector<std::string>{
                  "storage queryAppFileDataInc, appId: app , time start: 100 , time end: 200 \n",
                  "storage queryAppFileDataInc, end, count: " + std::to_string(k.count) +
                      " , appInc: " + std::to_string(k.appInc) + " , dataInc: " + std::to_string(k.dataInc) +
                      " \n"}));
  }
}

TEST_F(NetworkActionDBTest, DeletesRemoveOnlyOlderRows) {
  db->insertNetflows({flow(5), flow(10)});
  db->insertAppActions({AppActionRow().app("app").at(5)});
  db->insertAppFileRecord(fileRecord(5, 1, 1, 1));
  db->upsertAppPorts({port(5, 1), port(10, 2)});

  // Touches the detail table only: the row stamped exactly 10 stays, and so does the application
  // row at 5.
  db->deleteNetflowsBefore(10);
  EXPECT_EQ(timestamps(db->selectNetflows("app", 0, 100)), (std::vector<uint64_t>{10}));
  EXPECT_EQ(db->selectActionAppIds(0, 100).size(), 1u);

  // Clears the older rows of the other tables as well: the application row, the file record and
  // the port at 5 go, while the port and the detail row at 10 are on the cutoff and stay.
  db->deleteAllBefore(10);
  EXPECT_TRUE(db->selectActionAppIds(0, 100).empty());
  EXPECT_EQ(db->get_storage().select(&AppPortModel::port), (std::vector<uint16_t>{2}));
  EXPECT_TRUE(db->get_storage().get_all<AppFileModel>().empty());
  EXPECT_EQ(db->selectNetflows("app", 0, 100).size(), 1u);
}

TEST_F(NetworkActionDBTest, AMergedWindowIsCommittedWholeAndKnownByItsNewestStamp) {
  // Without any merged window the mark is 0, so merging can begin from the start of time.
  EXPECT_EQ(db->mergedWindowEnd(), 0);
  db->insertNetflows({flow(5), flow(9), flow(10)});
  AppActionModel a = AppActionRow().app("app").at(9);
  DomainActionModel d = DomainActionRow().app("app").domain("d").at(9);

  db->commitMergedWindow({a}, {d}, 9);
  // The mark is the newest stamp plus one, 9 + 1 = 10, which makes it usable as the start of the
  // next half-open range.
  EXPECT_EQ(db->mergedWindowEnd(), 10);
  // The detail below the cutoff goes with it; the row on it stays.
  EXPECT_EQ(timestamps(db->selectNetflows("app", 0, 100)), (std::vector<uint64_t>{9, 10}));
  EXPECT_EQ(db->selectDomainActions("app", 0, 100).size(), 1u);

  // An older window stored later does not move the mark back.
  a.timestamp = 3;
  db->insertAppActions({a});
  EXPECT_EQ(db->mergedWindowEnd(), 10);

  // A refused domain row takes the application rows and the deletion back.
  db->get_storage().execute(
      "CREATE TRIGGER refuse_domain BEFORE INSERT ON domain_action_note BEGIN SELECT RAISE(ABORT, 'refused'); END");
  a.timestamp = 20;
  d.timestamp = 20;
  // The failing domain row is not the first write of the window. Had the application row at 20
  // survived, the mark would be 21; had the deletion survived, both detail rows would be gone.
  EXPECT_THROW(db->commitMergedWindow({a}, {d}, 20), std::system_error);
  EXPECT_EQ(db->mergedWindowEnd(), 10);
  EXPECT_EQ(timestamps(db->selectNetflows("app", 0, 100)), (std::vector<uint64_t>{9, 10}));
}

// When the window covers every detail row, all of them go; ids go on from
// the highest one given, as they do after a delete by time.
TEST_F(NetworkActionDBTest, AWindowCoveringEveryDetailRowLeavesNoneAndIdsGoOn) {
  db->insertNetflows({flow(5), flow(7), flow(8, "other")});
  const auto before = db->get_storage().get_all<NetflowActionModel>();
  ASSERT_EQ(before.size(), 3u);
  // The cutoff 9 is above 5, 7 and 8. The row of "other" goes too, although the window has an
  // aggregate only for "app": the deletion goes by time alone.
  db->commitMergedWindow({AppActionRow().app("app").at(9)}, {}, 9);
  EXPECT_TRUE(db->get_storage().get_all<NetflowActionModel>().empty());
  EXPECT_EQ(db->mergedWindowEnd(), 10);

  db->insertNetflows({flow(12)});
  const auto after = db->get_storage().get_all<NetflowActionModel>();
  ASSERT_EQ(after.size(), 1u);
  // SQLite starts again at 1 in an emptied table unless its ids are declared autoincrement, so
  // emptying the table must not reset the counter either.
  EXPECT_GT(after.front().id, before.back().id);
}

// Rows stamped 0, 0, 0, 1, 1, 1, ...: three to a millisecond, so steps end
// inside a millisecond as well as on its border.
std::vector<NetflowActionModel> threeToAMillisecond(size_t rows) {
  std::vector<NetflowActionModel> out;
  // Row 7, for example, gets stamp 7 / 3 = 2 and, being odd, "app". Neighbours alternate between
  // the applications, so a full millisecond holds both.
  for (size_t i = 0; i < rows; ++i) out.push_back(flow(i / 3, i % 2 ? "app" : "other"));
  return out;
}

// Counts the transactions the storage commits.
struct CommitCount {
  explicit CommitCount(NetworkActionDB& db) {
    // The comparison gives 0 or 1, so only a statement that is exactly COMMIT counts; rollbacks
    // and other statements add nothing.
    db.get_storage().observe_statements([this](const std::string& sql) { commits += sql == "COMMIT"; });
  }
  int commits = 0;
};

// More rows than one step takes: several transactions, each one of the
// lock's holds, and in the end exactly the rows below the cutoff gone.
TEST_F(NetworkActionDBTest, DetailBelowACutoffIsDeletedInSeveralStepsAndNothingAtOrAfterIt) {
  const size_t rows = 4 * kDetailStepFirstRows + 7;
  db->insertNetflows(threeToAMillisecond(rows));
  // The division rounds down, and each millisecond below the cutoff is full, so 3 * cutoff rows
  // go. With 407 rows, say, the cutoff is 397 / 3 = 132: 396 rows go and 11 stay.
  const uint64_t cutoff = (rows - 10) / 3;
  // Made after the insert, so the commit of the batch itself is not counted.
  CommitCount count(*db);
  db->deleteNetflowsBeforeInSteps(cutoff);
  EXPECT_GE(count.commits, 2);
  const auto left = db->get_storage().get_all<NetflowActionModel>();
  ASSERT_FALSE(left.empty());
  for (const auto& row : left) EXPECT_GE(row.timestamp, cutoff);
  // The loop above shows that nothing too old is left; this count shows that nothing at or after
  // the cutoff was lost.
  EXPECT_EQ(left.size(), rows - 3 * cutoff);

  db->deleteNetflowsBeforeInSteps(0);  // nothing below: nothing happens
  EXPECT_EQ(db->get_storage().get_all<NetflowActionModel>().size(), rows - 3 * cutoff);
}

// Deleting many rows of many applications writes many more pages than one
// checkpoint's worth: the steps have them checkpointed as they go (the log
// stays short, its pages reused), and afterwards the engine's own
// checkpoint after a commit is in force again.
TEST_F(NetworkActionDBTest, TheStepsKeepTheLogShortAndLeaveTheEnginesCheckpointInPlace) {
  std::vector<NetflowActionModel> rows;
  for (size_t i = 0; i < 60000; ++i) {
    rows.push_back(flow(i, "application-" + std::to_string(i % 60), "host-" + std::to_string(i % 600)));
  }
  db->insertNetflows(rows);
  sqlite::connection_ref con(db->get_storage());
  ASSERT_EQ(sqlite3_exec(con.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  db->deleteNetflowsBeforeInSteps(rows.size());
  EXPECT_TRUE(db->get_storage().get_all<NetflowActionModel>().empty());

  // Unchecked, the log would hold every page the steps wrote (about four
  // times this bound).
  const auto logBytes = std::filesystem::file_size(path + "-wal");
  EXPECT_LT(logBytes, 2u * kDetailStepCheckpointPages * (1024u + 24u));
  sqlite::statement automatic = db->get_storage().prepare(con.get(), "PRAGMA wal_autocheckpoint");
  ASSERT_TRUE(automatic.step());
  EXPECT_EQ(automatic.column_int64(0), 1000);
}

// The window's pass hands every row of the range once, oldest first by
// (timestamp, id), though it reads in several steps that end inside
// milliseconds.
TEST_F(NetworkActionDBTest, TheWindowPassHandsEveryRowOnceInOrderAcrossSteps) {
  const size_t rows = 3 * kDetailStepFirstRows + 5;
  db->insertNetflows(threeToAMillisecond(rows));
  // Leaves out rows at both ends. With 305 rows the stamps run from 0 to 101 and the range is 2 to
  // 100, so the pass covers 98 milliseconds with three rows each, 294 rows.
  const uint64_t start = 2, end = rows / 3 - 1;
  const auto stored = db->get_storage().get_all<NetflowActionModel>();
  std::vector<uint64_t> expected;
  for (const auto& row : stored) {
    if (row.timestamp >= start && row.timestamp < end) expected.push_back(row.id);
  }
  CommitCount count(*db);
  std::vector<uint64_t> ids;
  std::vector<std::pair<uint64_t, uint64_t>> order;
  EXPECT_TRUE(db->visitWindowNetflows(start, end, [&](const NetflowActionModel& row) {
    ids.push_back(row.id);
    order.emplace_back(row.timestamp, row.id);
  }));
  EXPECT_GE(count.commits, 2);
  // Must run before the ids are sorted for the comparison. It lets equal neighbours through, but a
  // row handed out twice would make the id list longer than the expected one.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, expected);
}

// The column pass goes through the window in the steps of the record pass
// and hands out the same rows in the same order, each column as the record
// holds it: unsigned values past the signed range, texts with a NUL, long
// and empty texts.
TEST_F(NetworkActionDBTest, TheFlowPassHandsTheRecordPassRowsColumnForColumn) {
  const size_t rows = 3 * kDetailStepFirstRows + 5;
  std::vector<NetflowActionModel> stored = threeToAMillisecond(rows);
  const std::string longText(300, 'x');
  stored[10] = DetailRow()
                   .app(std::string("a\0b", 3))
                   .domain(longText)
                   .at(stored[10].timestamp)
                   .linkTime(UINT64_MAX)
                   .pid(uint64_t{1} << 63)
                   .prot(255)
                   .localPort(65535)
                   .remotePort(1)
                   .localIp("")
                   .remoteIp(longText + "y")
                   .duration(UINT64_MAX - 1)
                   .bytes(UINT64_MAX, uint64_t{1} << 32);
  stored[11] = DetailRow().app("").domain("").at(stored[11].timestamp).localIp("").remoteIp("");
  db->insertNetflows(stored);
  const uint64_t start = 2, end = rows / 3 - 1;

  // The columns of the flow view, from either side.
  auto flowColumns = [](const auto& r) {
    return std::make_tuple(std::string(r.appid), std::string(r.domain), std::string(r.local_ip),
                           std::string(r.remote_ip), r.link_time, r.pid, r.duration, r.send_flow, r.recv_flow,
                           r.local_port, r.remote_port, unsigned{r.prot});
  };
  std::vector<NetflowActionModel> records;
  ASSERT_TRUE(db->visitWindowNetflows(start, end, [&](const NetflowActionModel& row) { records.push_back(row); }));
  CommitCount count(*db);
  size_t i = 0;
  ASSERT_TRUE(db->visitWindowFlows(start, end, [&](const NetflowFlowView& row) {
    ASSERT_LT(i, records.size());
    EXPECT_EQ(flowColumns(row), flowColumns(records[i++]));
  }));
  EXPECT_EQ(i, records.size());
  EXPECT_GE(count.commits, 2);
  EXPECT_EQ(records[10 - 3 * start].appid, std::string("a\0b", 3));
  EXPECT_EQ(records[10 - 3 * start].pid, uint64_t{1} << 63);
}

// A window covering more detail rows than one short hold deletes commits
// its aggregates with the rows left in place; the stepwise delete takes
// them afterwards.
TEST_F(NetworkActionDBTest, AWindowOverManyDetailRowsCommitsItsAggregatesAndLeavesTheRowsToTheSteps) {
  const size_t rows = 2 * kDetailStepFirstRows;
  db->insertNetflows(threeToAMillisecond(rows));
  AppActionModel a;
  a.appid = "app";
  // The highest detail stamp is (rows - 1) / 3, far below this cutoff, so the window covers the
  // whole table.
  a.timestamp = rows;
  db->commitMergedWindow({a}, {}, rows);
  EXPECT_EQ(db->mergedWindowEnd(), static_cast<int64_t>(rows) + 1);
  // The mark has already moved although the rows are still there. Whoever commits a window this
  // large has to call deleteNetflowsBeforeInSteps afterwards, as the next step does.
  EXPECT_EQ(db->get_storage().get_all<NetflowActionModel>().size(), rows);
  db->deleteNetflowsBeforeInSteps(rows);
  EXPECT_TRUE(db->get_storage().get_all<NetflowActionModel>().empty());
}

// A row the database refuses in the middle of a batch leaves none of the
// batch behind, and the lock is free again afterwards.
TEST_F(NetworkActionDBTest, FailingRowRollsTheWholeBatchBack) {
  db->insertNetflows({flow(1, "before")});
  db->get_storage().execute(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON netflow_action_note WHEN NEW.appid = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Fires on updates only, so it needs a port row that already exists. That puts the refusal in
  // the refresh half of the upsert.
  db->get_storage().execute(
      "CREATE TRIGGER refuse_bad_port BEFORE UPDATE ON app_port_note WHEN NEW.timestamp = 666 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  try {
    // The first row is accepted before the refusal, so its absence afterwards shows a rollback and
    // not just a stop at the bad row.
    db->insertNetflows({flow(2, "good"), flow(3, "bad"), flow(4, "good")});
    FAIL() << "expected the refusal";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().category(), sqlite::error_category());
    EXPECT_EQ(e.code().value(), SQLITE_CONSTRAINT);
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos);
  }
  EXPECT_EQ(db->selectNetflowAppIds(0, 10), (std::vector<std::string>{"before"}));

  // 443 and 80 are inserted, then the second 443 becomes an update with stamp 666 and is refused.
  // Both inserts have to be undone for the table to be empty.
  EXPECT_THROW(db->upsertAppPorts({port(1, 443), port(2, 80), port(666, 443)}), std::system_error);
  EXPECT_TRUE(db->get_storage().get_all<AppPortModel>().empty());

  // Another thread can take the lock: no operation kept it.
  auto other = std::async(std::launch::async, [&] {
    NetworkActionDB second(ym::os::fromUtf8(path), ymtest::kUserKey);
    return second.selectNetflowAppIds(0, 10);
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(other.get(), (std::vector<std::string>{"before"}));
}

}  // namespace

namespace {

// Sessions of one file in one process share one set of turns before the
// lock; a database that does not take turns (the add-in's own) queues at
// the lock directly.
TEST_F(NetworkActionDBTest, SessionsOfOneFileShareTheirTurns) {
  NetworkActionDB same(ym::os::fromUtf8(path), ymtest::kUserKey);
  ASSERT_NE(db->turns(), nullptr);
  // The turns are compared by address: both sessions, opened separately on one path, hold the same
  // object.
  EXPECT_EQ(same.turns(), db->turns());
  // Affects this session only; the fixture's session goes on taking turns, which is the mix the
  // rest of the test runs with.
  same.setTakesTurns(false);
  EXPECT_EQ(same.turns(), nullptr);
  // It still works, beside a session that takes turns.
  same.insertNetflows({flow(5)});
  // Read through the other session, which shows that the row was committed to the shared file.
  EXPECT_EQ(db->countDomainConnections("app", "d", 0, 10), 1u);
}

}  // namespace
