// The reads that answer several questions in one walk over the rows, and
// the writes that touch no more than they must: every domain of an
// application from one pass, the trend's ranges summed together, totals the
// engine adds up, the newest file record found from the end, upserts that
// set only the timestamp, and delete steps that do not wait for the disk.
// Each figure is checked against the rows the test wrote.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "table_rows.h"

namespace {

using namespace ymnetflowaction;
using ymtest::AppActionRow;
using ymtest::AppPortRow;
using ymtest::DetailRow;
using ymtest::NetworkActionDBTest;
using ymtest::RawDb;

// One detail row of the application "app" unless said otherwise: the
// connection is told apart by its link time alone.
struct Flow {
  uint64_t ts;
  const char* domain;
  uint64_t link;
  uint64_t duration;
  const char* app = "app";
};

NetflowActionModel rowOf(const Flow& f) {
  return DetailRow().app(f.app).domain(f.domain).at(f.ts).linkTime(f.link).duration(f.duration).bytes(1, 2);
}

// What the test knows of one domain's rows in [start, end).
struct Expected {
  uint64_t connections = 0;
  uint64_t duration = 0;
};

std::map<std::string, Expected> expectedOf(const std::vector<Flow>& rows, uint64_t start, uint64_t end) {
  std::map<std::string, std::set<uint64_t>> links;
  std::map<std::string, Expected> out;
  for (const Flow& f : rows) {
    if (std::string(f.app) != "app" || f.ts < start || f.ts >= end) continue;
    links[f.domain].insert(f.link);
    out[f.domain].duration += f.duration;
  }
  for (auto& [domain, e] : out) e.connections = links[domain].size();
  return out;
}

// Statements that read the detail table, from the moment of construction.
struct DetailReads {
  explicit DetailReads(NetworkActionDB& db) {
    db.get_storage().observe_statements([this](const std::string& sql) {
      reads += sql.find("FROM netflow_action_note") != std::string::npos;
    });
  }
  int reads = 0;
};

// A report asks count and duration for one domain after another: after the
// second, one pass answers the rest, with the figures each domain has on
// its own (ties in time, one connection seen twice, rows on the range's
// edges, other applications with the same names, an empty range).
TEST_F(NetworkActionDBTest, EveryDomainFromOnePassHasItsOwnCountAndDuration) {
  const std::vector<Flow> rows = {
      {10, "a", 1, 1000},       {10, "b", 2, 2000}, {10, "a", 3, 1500}, {11, "c", 4, 1000}, {12, "a", 1, 1000},
      {19, "b", 5, 3000},       {20, "a", 6, 4000}, {9, "a", 7, 5000},  {15, "a", 8, 100, "other"},
      {15, "d", 9, 100, "other"}, {15, "e", 10, 700},
  };
  std::vector<NetflowActionModel> models;
  for (const Flow& f : rows) models.push_back(rowOf(f));
  db->insertNetflows(models);

  struct Range {
    const char* name;
    uint64_t start, end;
  };
  for (const Range& r : {Range{"whole", 0, 100}, Range{"edges", 10, 20}, Range{"one row", 11, 12},
                         Range{"empty", 15, 15}, Range{"ending on a tie", 0, 10}}) {
    SCOPED_TRACE(r.name);
    const std::map<std::string, Expected> expected = expectedOf(rows, r.start, r.end);
    DetailReads reads(*db);
    int asked = 0;
    for (const char* domain : {"a", "b", "c", "d", "e", "absent"}) {
      const auto it = expected.find(domain);
      const Expected e = it == expected.end() ? Expected{} : it->second;
      EXPECT_EQ(db->countDomainConnections("app", domain, r.start, r.end), e.connections) << domain;
      EXPECT_EQ(db->sumDomainDuration("app", domain, r.start, r.end), e.duration) << domain;
      if (++asked == 2) reads.reads = 0;
    }
    EXPECT_EQ(reads.reads, 0) << "the domains after the second one read the detail table again";
  }
}

// The figures of the one pass hold only while the file is as it was: a row
// written through this connection or another one, another range or
// another application are read anew; a duration the engine's SUM would not
// give as an exact integer comes from the engine's SUM.
TEST_F(NetworkActionDBTest, TheGroupedFiguresSeeEveryRowWrittenSinceTheirPass) {
  db->insertNetflows({rowOf({1, "a", 1, 1000}), rowOf({2, "b", 2, 2000}), rowOf({3, "c", 3, 3000})});
  auto countBoth = [&](uint64_t end) {
    db->countDomainConnections("app", "a", 0, end);
    db->countDomainConnections("app", "b", 0, end);
  };
  countBoth(10);
  db->insertNetflows({rowOf({4, "c", 4, 500})});
  EXPECT_EQ(db->countDomainConnections("app", "c", 0, 10), 2u);
  EXPECT_EQ(db->sumDomainDuration("app", "c", 0, 10), 3500u);

  countBoth(10);
  RawDb other(path, ymtest::kUserKey);
  ASSERT_EQ(other.exec("INSERT INTO netflow_action_note (timestamp, appid, domain, link_time, duration, send_flow, "
                       "recv_flow, pid, family, prot, local_ip, local_port, remote_ip, remote_port, zone, end_time, "
                       "remote_ip_type) VALUES (5, 'app', 'c', 9, 700, 0, 0, 0, 2, 6, '', 0, '', 0, '', 5, 0)"),
            SQLITE_OK);
  EXPECT_EQ(db->countDomainConnections("app", "c", 0, 10), 3u);
  EXPECT_EQ(db->sumDomainDuration("app", "c", 0, 10), 4200u);

  countBoth(10);
  EXPECT_EQ(db->countDomainConnections("app", "c", 0, 4), 1u);  // another range
  EXPECT_EQ(db->sumDomainDuration("app", "c", 0, 4), 3000u);
  EXPECT_EQ(db->countDomainConnections("other", "c", 0, 10), 0u);

  // Durations that are not integers: the engine's SUM (4.0), not the sum of
  // their integer parts (3).
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET duration = 1.5 WHERE timestamp = 3"), SQLITE_OK);
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET duration = 2.5 WHERE timestamp = 4"), SQLITE_OK);
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET duration = 0 WHERE timestamp = 5"), SQLITE_OK);
  countBoth(10);
  EXPECT_EQ(db->countDomainConnections("app", "c", 0, 10), 3u);
  EXPECT_EQ(db->sumDomainDuration("app", "c", 0, 10), 4u);
}

// Several ranges summed in one walk add what each range adds on its own:
// touching ranges, gaps, an empty range, ranges that share rows, an open
// end; totals are added to, not reset.
TEST_F(NetworkActionDBTest, RangesSummedTogetherAddWhatEachAddsOnItsOwn) {
  std::vector<NetflowActionModel> rows;
  for (uint64_t ts : {0, 4, 5, 9, 10, 10, 14, 15, 30}) {
    rows.push_back(DetailRow().app("app").domain("d").at(ts).bytes(ts + 1, 100 * (ts + 1)));
  }
  rows.push_back(DetailRow().app("other").domain("d").at(5).bytes(1000, 1000));
  db->insertNetflows(rows);
  auto bytesIn = [](uint64_t start, uint64_t end) {
    FlowTotals t;
    for (uint64_t ts : {0, 4, 5, 9, 10, 10, 14, 15, 30}) {
      if (ts >= start && ts < end) {
        t.send += ts + 1;
        t.recv += 100 * (ts + 1);
      }
    }
    return t;
  };
  const std::vector<std::vector<FlowRange>> cases = {
      {{0, 5}, {5, 10}, {10, 15}, {15, 20}, {20, 31}},
      {{4, 5}, {9, 10}, {30, 31}},
      {{5, 5}, {0, 100}},
      {{0, 10}, {5, 15}, {9, 11}},
      {{10, UINT64_MAX}},
      {{7, 3}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<FlowTotals> totals(cases[c].size(), FlowTotals{1, 1});
    ASSERT_TRUE(db->sumAppFlowInRanges("app", cases[c], true, totals));
    ASSERT_EQ(totals.size(), cases[c].size());
    for (size_t i = 0; i < cases[c].size(); ++i) {
      const FlowTotals e = bytesIn(cases[c][i].start, cases[c][i].end);
      EXPECT_EQ(totals[i].send, 1 + e.send) << "case " << c << " range " << i;
      EXPECT_EQ(totals[i].recv, 1 + e.recv) << "case " << c << " range " << i;
    }
  }
}

// Values the engine does not add as integers: byte counts stored as REAL
// add their integer parts, and totals past 2^64 wrap, as adding the rows
// one by one does; the same for the aggregates of an application summary.
TEST_F(NetworkActionDBTest, TotalsOfOddValuesAreThoseOfTheRowsAddedOneByOne) {
  db->insertNetflows({DetailRow().app("app").domain("d").at(1).bytes(10, 20),
                      DetailRow().app("app").domain("d").at(2).bytes(30, 40),
                      DetailRow().app("app").domain("d").at(3).bytes(50, 60)});
  db->insertAppActions({AppActionRow().app("app").at(1).bytes(1, 2).duration(3).count(4).block(5).pass(6),
                        AppActionRow().app("app").at(2).bytes(1, 2).duration(3).count(4).block(5).pass(6)});
  RawDb other(path, ymtest::kUserKey);
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET send_flow = 7.9 WHERE timestamp = 1"), SQLITE_OK);
  ASSERT_EQ(other.exec("UPDATE netflow_action_note SET recv_flow = 9223372036854775807 WHERE timestamp IN (2, 3)"),
            SQLITE_OK);
  ASSERT_EQ(other.exec("UPDATE app_action_note SET count = 9223372036854775807, block = 2.5"), SQLITE_OK);

  uint64_t send = 0, recv = 0;
  ASSERT_TRUE(db->sumAppFlow("app", 0, 10, true, send, recv));
  EXPECT_EQ(send, 7u + 30 + 50);
  EXPECT_EQ(recv, 20u + 2 * uint64_t{9223372036854775807});  // wrapped
  std::vector<FlowTotals> buckets(2);
  ASSERT_TRUE(db->sumAppFlowInRanges("app", {{0, 2}, {2, 10}}, true, buckets));
  EXPECT_EQ(buckets[0].send, 7u);
  EXPECT_EQ(buckets[1].recv, 2 * uint64_t{9223372036854775807});

  AppActionSummary summary{};
  ASSERT_TRUE(db->sumAppActions("app", 0, 10, summary));
  EXPECT_EQ(summary.send_flow, 2u);
  EXPECT_EQ(summary.count, 2 * uint64_t{9223372036854775807});
  EXPECT_EQ(summary.block, 4u);
  EXPECT_EQ(summary.pass, 12u);
}

// The newest file record of the range and the newest before it; of two
// stored at the same time the one stored last.
TEST_F(NetworkActionDBTest, FileIncrementsTakeTheLastStoredOfTheNewestRecords) {
  for (const AppFileModel& r : {AppFileModel{0, "app", 5, 1, 100, 1000}, AppFileModel{0, "app", 8, 2, 150, 1500},
                                AppFileModel{0, "app", 8, 3, 170, 1700}, AppFileModel{0, "app", 20, 4, 400, 4000},
                                AppFileModel{0, "app", 20, 5, 450, 4500}, AppFileModel{0, "app", 20, 6, 420, 4200},
                                AppFileModel{0, "app", 30, 7, 900, 9000}, AppFileModel{0, "other", 25, 8, 1, 1}}) {
    ASSERT_TRUE(db->insertAppFileRecord(r));
  }
  int64_t appInc = 0, dataInc = 0;
  uint64_t files = 0;
  db->queryAppFileDataInc("app", 10, 30, appInc, dataInc, files);
  EXPECT_EQ(files, 6u);
  EXPECT_EQ(appInc, 420 - 170);
  EXPECT_EQ(dataInc, 4200 - 1700);
  db->queryAppFileDataInc("app", 21, 30, appInc, dataInc, files);  // none inside
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(appInc, -420);
}

// A refresh sets the timestamp of the first row with the record's key and
// leaves every other column and every other row as stored, also where an
// older file holds the same key twice.
TEST_F(NetworkActionDBTest, AnUpsertRefreshesOnlyTheTimestampOfTheFirstRowWithTheKey) {
  db->upsertAppPorts({AppPortRow().app("app").domain("d").at(1).port(443)});
  RawDb raw(path, ymtest::kUserKey);
  ASSERT_EQ(raw.exec("INSERT INTO app_port_note (appid, domain, timestamp, port) VALUES ('app', 'd', 2, 443), "
                     "('app', 'D', 3, 443), ('app', 'd', 4, 80)"),
            SQLITE_OK);
  const std::string first = raw.text("SELECT id FROM app_port_note WHERE appid = 'app' AND domain = 'd' AND port = 443");
  db->upsertAppPorts({AppPortRow().app("app").domain("d").at(50).port(443)});
  std::vector<std::string> expected = {"1 app d 1 443", "2 app d 2 443", "3 app D 3 443", "4 app d 4 80"};
  for (std::string& row : expected) {
    if (row.rfind(first + " ", 0) == 0) row = first + " app d 50 443";
  }
  EXPECT_EQ(raw.rows("SELECT id, appid, domain, timestamp, port FROM app_port_note ORDER BY id"), expected);

  db->upsertDomainZones({DomainZoneModel{0, 7, "app", "d", "EU"}, DomainZoneModel{0, 8, "app", "d", "US"},
                         DomainZoneModel{0, 9, "app", "d", "EU"}});
  EXPECT_EQ(raw.rows("SELECT id, appid, timestamp, domain, zone FROM domain_zone_note ORDER BY id"),
            (std::vector<std::string>{"1 app 9 d EU", "2 app 8 d US"}));
}

// Each delete step commits at synchronous=NORMAL in WAL mode and puts the
// connection's own level back after it; a connection that syncs less, or a
// file outside WAL mode, is left as it is.
TEST_F(NetworkActionDBTest, DeleteStepsCommitWithoutWaitingForTheDiskAndPutTheLevelBack) {
  std::vector<NetflowActionModel> rows;
  for (uint64_t i = 0; i < 4 * kDetailStepFirstRows; ++i) rows.push_back(DetailRow().app("app").domain("d").at(i));
  auto levelAfterSteps = [&](const char* before, uint64_t cutoff, int& relaxed) {
    db->insertNetflows(rows);
    sqlite::connection_ref con(db->get_storage());
    if (before) db->get_storage().execute(std::string("PRAGMA synchronous = ") + before);
    relaxed = 0;
    int begins = 0;
    db->get_storage().observe_statements([&](const std::string& sql) {
      relaxed += sql == "PRAGMA synchronous = 1";
      begins += sql == "BEGIN";
    });
    db->deleteNetflowsBeforeInSteps(cutoff);
    db->get_storage().observe_statements(nullptr);
    EXPECT_GE(begins, 2);
    sqlite::statement level = db->get_storage().prepare(con.get(), "PRAGMA synchronous");
    return level.step() ? level.column_int64(0) : -1;
  };
  int relaxed = 0;
  EXPECT_EQ(levelAfterSteps(nullptr, rows.size(), relaxed), 2);  // FULL, the engine's default
  EXPECT_GE(relaxed, 2);
  EXPECT_EQ(levelAfterSteps("3", rows.size(), relaxed), 3);
  EXPECT_GE(relaxed, 2);
  EXPECT_EQ(levelAfterSteps("0", rows.size(), relaxed), 0);
  EXPECT_EQ(relaxed, 0);
  EXPECT_EQ(levelAfterSteps("1", rows.size(), relaxed), 1);
  EXPECT_EQ(relaxed, 0);

  db->get_storage().execute("PRAGMA journal_mode = DELETE");
  EXPECT_EQ(levelAfterSteps("2", rows.size(), relaxed), 2);
  EXPECT_EQ(relaxed, 0);
  EXPECT_TRUE(db->get_storage().get_all<NetflowActionModel>().empty());
}

}  // namespace
