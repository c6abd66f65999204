// The order of every list that promises one, ties included: rows of one
// batch share their timestamp, so "by timestamp" alone would leave their
// order to the engine. Each case stores rows whose stored order (their id)
// differs from their time order, and rows that share a time.
#include <cstdint>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "table_rows.h"
#include "ym/clock.h"

namespace {

using namespace ymnetflowaction;
using ymtest::AppActionRow;
using ymtest::AppPortRow;
using ymtest::DetailRow;
using ymtest::DomainActionRow;
using ymtest::DomainZoneRow;
using ymtest::NetworkActionDBTest;

// One stored row: its time and the text the list under test is made of.
struct Row {
  uint64_t ts;
  std::string text;
};

struct Case {
  const char* name;
  std::vector<Row> rows;  // stored one by one in this order (ids ascending)
  std::vector<std::string> distinctOrder;  // each text at its first (timestamp, id)
  std::vector<std::string> rowOrder;       // every row in (timestamp, id) order
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"TieGoesToTheEarlierStoredRow", {{5, "b"}, {5, "a"}, {5, "c"}}, {"b", "a", "c"}, {"b", "a", "c"}},
      {"TimeBeforeStoredOrder",
       {{9, "a"}, {5, "c"}, {5, "a"}, {3, "b"}},
       {"b", "c", "a"},
       {"b", "c", "a", "a"}},
      {"ABatchStoredBackwards",
       {{7, "z"}, {7, "y"}, {7, "x"}, {7, "z"}},
       {"z", "y", "x"},
       {"z", "y", "x", "z"}},
      {"LaterRowsOfAnEarlierValue", {{1, "m"}, {2, "n"}, {2, "m"}, {1, "o"}}, {"m", "o", "n"}, {"m", "o", "n", "m"}},
  };
  return all;
}

class ListOrderTest : public NetworkActionDBTest {
 protected:
  template <class Model>
  void store(const std::vector<Model>& rows) {
    for (const Model& row : rows) db->get_storage().insert(row);
  }
};

TEST_F(ListOrderTest, DistinctListsGiveEachValueAtItsFirstRowInTimeThenStoredOrder) {
  for (const Case& tc : cases()) {
    SCOPED_TRACE(tc.name);
    reopen();
    db->get_storage().remove_all<NetflowActionModel>();
    db->get_storage().remove_all<AppActionModel>();
    db->get_storage().remove_all<DomainActionModel>();
    std::vector<NetflowActionModel> byApp, byDomain;
    std::vector<AppActionModel> actions;
    std::vector<DomainActionModel> domainActions;
    for (const Row& r : tc.rows) {
      byApp.push_back(DetailRow().app(r.text).domain("d").at(r.ts));
      byDomain.push_back(DetailRow().app("app").domain(r.text).at(r.ts));
      actions.push_back(AppActionRow().app(r.text).at(r.ts));
      domainActions.push_back(DomainActionRow().app("app").domain(r.text).at(r.ts));
    }
    store(byApp);
    EXPECT_EQ(db->selectNetflowAppIds(0, 100), tc.distinctOrder);
    db->get_storage().remove_all<NetflowActionModel>();
    store(byDomain);
    EXPECT_EQ(db->selectNetflowDomains("app", 0, 100), tc.distinctOrder);
    store(actions);
    EXPECT_EQ(db->selectActionAppIds(0, 100), tc.distinctOrder);
    store(domainActions);
    EXPECT_EQ(db->selectActionDomains("app", 0, 100), tc.distinctOrder);
  }
}

TEST_F(ListOrderTest, ZonesAndPortsComeRowByRowInTimeThenStoredOrder) {
  const uint64_t base = static_cast<uint64_t>(ym::nowMs()) - 1000;  // ports are read until now
  for (const Case& tc : cases()) {
    SCOPED_TRACE(tc.name);
    db->get_storage().remove_all<DomainZoneModel>();
    db->get_storage().remove_all<AppPortModel>();
    std::vector<DomainZoneModel> zones;
    std::vector<AppPortModel> ports;
    std::vector<std::string> portOrder;
    for (const Row& r : tc.rows) {
      zones.push_back(DomainZoneRow().app("app").domain("d").zone(r.text).at(r.ts));
      ports.push_back(AppPortRow().app("app").domain("d").at(base + r.ts).port(static_cast<uint16_t>(r.text[0])));
    }
    for (const std::string& text : tc.rowOrder) portOrder.push_back(std::to_string(unsigned(text[0])));
    store(zones);
    EXPECT_EQ(db->selectDomainZones("app", "d", 0, 100), tc.rowOrder);
    store(ports);
    std::string joined;
    for (const std::string& p : portOrder) joined += (joined.empty() ? "" : "/") + p;
    EXPECT_EQ(db->selectDomainPorts("app", "d", base), joined);
  }
}

// Twelve ports of one batch: the ten kept are the ten stored first.
TEST_F(ListOrderTest, TheTenPortsOfOneMillisecondAreTheTenStoredFirst) {
  const uint64_t at = static_cast<uint64_t>(ym::nowMs()) - 10;
  std::vector<AppPortModel> rows;
  for (uint16_t port = 112; port > 100; --port) rows.push_back(AppPortRow().app("app").domain("d").at(at).port(port));
  store(rows);
  EXPECT_EQ(db->selectDomainPorts("app", "d", at), "112/111/110/109/108/107/106/105/104/103");
}

}  // namespace

namespace {

// Two measurements in one millisecond: the newer is the one stored last,
// in the range and before it.
TEST_F(NetworkActionDBTest, TheNewestSizeRecordOfAMillisecondIsTheOneStoredLast) {
  for (const AppFileModel row : {ymtest::AppFileRow().app("app").at(5).fileCount(1).sizes(100, 10),
                                  ymtest::AppFileRow().app("app").at(5).fileCount(2).sizes(200, 20),
                                  ymtest::AppFileRow().app("app").at(9).fileCount(3).sizes(700, 70),
                                  ymtest::AppFileRow().app("app").at(9).fileCount(4).sizes(500, 50)}) {
    db->get_storage().insert(row);
  }
  int64_t appInc = 0, dataInc = 0;
  uint64_t files = 0;
  EXPECT_TRUE(db->queryAppFileDataInc("app", 9, 10, appInc, dataInc, files));
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(appInc, 500 - 200);
  EXPECT_EQ(dataInc, 50 - 20);
}

}  // namespace
