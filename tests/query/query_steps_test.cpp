// Every query step a scenario can run (the host program's query/query_ops),
// by name, against rows this test wrote into the signed-in user's
// database: one case per operation, its arguments as a scenario gives
// them, and the JSON the step prints, worked out from the rows below.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "failure.h"
#include "query/query_ops.h"
#include "query/ym_app_netflow_action.h"
#include "query_scene.h"
#include "table_rows.h"
#include "ym/clock.h"
#include "ym/refptr.h"
#include "ymapps_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;
using nlohmann::json;

// The two applications keep their rows apart. The browser has only detail rows, while mail has
// only aggregates, ports, a zone and file sizes, so an answer taken from the wrong table shows the
// wrong application. Rows go in through the scene's writer and are read back through the facade.
class QueryStepsTest : public QueryScene {
 protected:
  void SetUp() override {
    // The base goes first because writer() below dereferences the storage it sets up.
    QueryScene::SetUp();
    ymapps_ctl_clearApps();
    ASSERT_EQ(ymapps_ctl_addApp("app.browser", "Browser", nullptr, nullptr, 0), 1);
    ASSERT_EQ(ymapps_ctl_addApp("app.mail", "Mail", nullptr, nullptr, 0), 1);
    // One hour back in milliseconds, so that every row offset below is already in the past. A base
    // at or after the present would put the zone and port rows outside a range that ends now.
    t_ = static_cast<uint64_t>(ym::nowMs()) - 3600000;  // zones and ports are read until now

    // Detail of the browser: two connections to two names.
    writer().insertNetflows({DetailRow()
                                 .app("app.browser")
                                 .domain("203.0.113.7")
                                 .at(t_ + 10)
                                 .linkTime(t_ + 1)
                                 .duration(1200)
                                 .bytes(100, 1000)
                                 .pid(11)
                                 .remotePort(443),
                             DetailRow()
                                 .app("app.browser")
                                 .domain("198.51.100.9")
                                 .at(t_ + 20)
                                 .linkTime(t_ + 2)
                                 .duration(2000)
                                 .bytes(5, 50)
                                 .pid(12)
                                 .remotePort(80)});
    // Aggregates of the mail application, its ports, zone and sizes.
    AppActionModel app = appActionRow("app.mail", t_ + 30, 7, 70);
    app.duration = 3000;
    // A count of 2 on a single row shows that the summary takes the stored field and does not
    // count rows.
    app.count = 2;
    app.block = 1;
    app.pass = 3;
    writer().insertAppActions({app});
    // Repeats the numbers of the application row. The application summary still expects 7 and 70,
    // not 14 and 140, so the two tables must not be added together.
    writer().insertDomainActions({domainActionRow("app.mail", "mail.example", t_ + 30, 7, 70, 3000, 2)});
    // The later row has the smaller port. The expected text "993/587" therefore follows the times
    // t + 30 and t + 31; sorting by number would give "587/993".
    writer().upsertAppPorts({AppPortRow().app("app.mail").domain("mail.example").at(t_ + 30).port(993),
                             AppPortRow().app("app.mail").domain("mail.example").at(t_ + 31).port(587)});
    writer().upsertDomainZones({DomainZoneRow().app("app.mail").domain("mail.example").zone("Zone B").at(t_ + 30)});
    // Comes back in the application summary as file_count 4, app_inc 400 and data_inc 40.
    writer().insertAppFileRecord(AppFileRow().app("app.mail").at(t_ + 5).fileCount(4).sizes(400, 40));

    facade_ = Ym::RefPtr<YmAppNetflowAction>::adopt(new YmAppNetflowAction());
  }

  void TearDown() override {
    // The facade goes while the user is still signed in and the home folder still exists; the base
    // then ends the writer and removes that folder.
    facade_.reset();
    ymapps_ctl_clearApps();
    QueryScene::TearDown();
  }

  // The last argument is the label that error texts start with; the test of the missing field
  // relies on it.
  json step(const std::string& op, const json& args) { return netflowhost::runQueryOperation(*facade_, op, args, "step 0"); }

  uint64_t t_ = 0;
  Ym::RefPtr<YmAppNetflowAction> facade_;
};

TEST_F(QueryStepsTest, EveryOperationAnswersFromTheRowsWritten) {
  // The rows lie between t + 5 and t + 31, so this range takes in all of them.
  const uint64_t from = t_, to = t_ + 100;
  const json browser{{"appInfo", {{"id", "app.browser"}, {"name", "Browser"}}}};
  const json mail{{"appInfo", {{"id", "app.mail"}, {"name", "Mail"}}}};
  const json noRows = json::array();
  struct Case {
    const char* op;
    json args;
    json expected;
  };
  // The trend's five buckets of [t, t + 100), 20 ms each: the first holds
  // the row at t + 10, the second the one at t + 20; the flows add up.
  const json trend = json::array({{{"flow", 1100}, {"time", from + 20}},
                                  {{"flow", 1155}, {"time", from + 40}},
                                  {{"flow", 1155}, {"time", from + 60}},
                                  {{"flow", 1155}, {"time", from + 80}},
                                  {{"flow", 1155}, {"time", to}}});
  // These cases only read, so their order is free. In the trend, 100 + 1000 gives 1100 and the
  // second row's 5 + 50 raises it to 1155, which then carries on to the end. getNetflows starts at
  // t + 15, which leaves out the row at t + 10 and returns one connection.
  const std::vector<Case> cases = {
      {"getNetflowApps", {{"start", from}, {"end", to}}, json::array({browser})},
      {"getNetflowDomains",
       {{"appId", "app.browser"}, {"start", from}, {"end", to}},
       json::array({{{"value", "203.0.113.7"}}, {{"value", "198.51.100.9"}}})},
      {"getActionApps", {{"start", from}, {"end", to}}, json::array({mail})},
      {"getActionDomains", {{"appId", "app.mail"}, {"start", from}, {"end", to}},
       json::array({{{"value", "mail.example"}}})},
      {"getDomainActions",
       {{"appId", "app.mail"}, {"start", from}, {"end", to}},
       json::array({{{"duration", 3000}, {"sendFlow", 7}, {"recvFlow", 70}, {"count", 2}, {"domain", "mail.example"}}})},
      {"getDomainZones", {{"appId", "app.mail"}, {"domain", "mail.example"}, {"start", from}},
       json::array({{{"value", "Zone B"}}})},
      {"getDomainPorts", {{"appId", "app.mail"}, {"domain", "mail.example"}, {"start", from}},
       json::array({{{"value", "993/587"}}})},
      {"getAppFlowTrend", {{"appId", "app.browser"}, {"start", from}, {"end", to}}, trend},
      {"getNetflows",
       {{"appId", "app.browser"}, {"start", from + 15}, {"end", to}},
       json::array({{{"timestamp", from + 20},
                     {"endTime", from + 20},
                     {"duration", 2000},
                     {"sendFlow", 5},
                     {"recvFlow", 50},
                     {"pid", 12},
                     {"family", 2},
                     {"prot", 6},
                     {"appId", "app.browser"},
                     {"localIp", "192.168.1.20"},
                     {"localPort", 50123},
                     {"remoteIp", "198.51.100.9"},
                     {"remotePort", 80},
                     {"domain", "198.51.100.9"},
                     {"zone", "Zone A"},
                     {"remoteIpType", 1}}})},
      {"getAppSummary",
       {{"appId", "app.mail"}, {"start", from}, {"end", to}},
       {{"send_flow", 7}, {"recv_flow", 70}, {"duration", 3000}, {"count", 2}, {"block", 1}, {"pass", 3},
        {"file_count", 4}, {"app_inc", 400}, {"data_inc", 40}}},
      // No aggregates of the browser: count and duration from its detail.
      {"getDomainSummary",
       {{"appId", "app.browser"}, {"domain", "203.0.113.7"}, {"start", from}, {"end", to}},
       {{"send_flow", 0}, {"recv_flow", 0}, {"duration", 1200}, {"count", 1}, {"ports", ""}}},
      {"getDomainSummary",
       {{"appId", "app.mail"}, {"domain", "mail.example"}, {"start", from}, {"end", to}},
       {{"send_flow", 7}, {"recv_flow", 70}, {"duration", 3000}, {"count", 2}, {"ports", "993/587"}}},
      // Nothing matches: lists are null, the ports one empty text.
      {"getNetflowApps", {{"start", to}, {"end", to + 100}}, nullptr},
      {"getDomainPorts", {{"appId", "nobody"}, {"domain", "x"}, {"start", from}}, json::array({{{"value", ""}}})},
  };
  // A set, because getDomainSummary, getNetflowApps and getDomainPorts each appear in two cases.
  std::set<std::string> covered;
  for (const Case& tc : cases) {
    // All cases share one EXPECT line, so the trace is what tells which of them failed.
    SCOPED_TRACE(std::string(tc.op) + " " + tc.args.dump());
    EXPECT_EQ(step(tc.op, tc.args), tc.expected);
    covered.insert(tc.op);
  }
  // The two clearing steps print null and remove what they say.
  EXPECT_EQ(step("clearNetflowsBefore", {{"cutoff", from + 15}}), nullptr);
  // The cutoff t + 15 falls between the two detail rows: the name seen at t + 10 is gone, the one
  // at t + 20 stays.
  EXPECT_EQ(step("getNetflowDomains", {{"appId", "app.browser"}, {"start", from}, {"end", to}}),
            json::array({{{"value", "198.51.100.9"}}}));
  EXPECT_EQ(step("getActionApps", {{"start", from}, {"end", to}}), json::array({mail}));
  // This cutoff is later than every row, so the detail list and the aggregate list both turn to
  // null, the answer for no matches.
  EXPECT_EQ(step("clearAllBefore", {{"cutoff", to}}), nullptr);
  EXPECT_EQ(step("getNetflowApps", {{"start", from}, {"end", to}}), nullptr);
  EXPECT_EQ(step("getActionApps", {{"start", from}, {"end", to}}), nullptr);
  covered.insert({"clearNetflowsBefore", "clearAllBefore"});
  // The 14 cases name 11 different operations, and the two clearing steps make 13. An operation
  // added to the interface needs a case here and a higher number.
  EXPECT_EQ(covered.size(), 13u) << "every operation of the query interface has a step here";
}

TEST_F(QueryStepsTest, AStepWithoutAnArgumentItNeedsNamesTheField) {
  try {
    step("getNetflows", {{"start", 0}, {"end", 1}});
    // FAIL returns from the test at once, so the check of the unknown name below is then not
    // reached.
    FAIL() << "no error";
  } catch (const netflowhost::RunError& e) {
    // The whole text is compared, label included, so rewording the message breaks this test.
    EXPECT_STREQ(e.what(), "step 0: field \"appId\" is missing");
  }
  // An operation name that does not exist raises the same error type; its text is not checked.
  EXPECT_THROW(step("getEverything", json::object()), netflowhost::RunError);
}

}  // namespace
}  // namespace ymtest
