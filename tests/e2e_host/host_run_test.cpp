// `netflow-host run` on scenario files: the road of one increment, two users
// with two databases, and scenarios that must fail with a clear error.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host_process.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::scenarioPath;
using ymtest::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

// The printed objects by step index; every line must be one JSON object.
std::map<int, json> byStep(const HostRun& run) {
  std::map<int, json> steps;
  for (const json& line : run.lines()) {
    EXPECT_TRUE(line.is_object()) << run.out;
    // A line that did not parse is reported above and then skipped, since at("step") would throw
    // on it. A step index printed twice keeps only its last object, so the size checks in the
    // tests count distinct steps.
    if (line.is_object()) steps[line.at("step").get<int>()] = line;
  }
  return steps;
}

// The user folder sits below the seed folder, so two users under one seed get separate files: "S2"
// with "1001" and "S2" with "1002" differ only in that part.
fs::path databaseOf(const fs::path& home, const std::string& seed, const std::string& user) {
  return home / "Documents" / seed / user / "netflowaction" / "netflow.dat";
}

TEST(HostRun, OneIncrementTravelsFromThePublishedListToTheAggregates) {
  // The folder must outlive the checks on files at the end of the test, because its destructor
  // removes everything the child wrote.
  TemporaryFolder home;
  const HostRun run = runHost({"run", scenarioPath("one_increment.json").string(), "--home", home.path().string()});
  // Stops here on a failed run and shows the child's stderr; the step checks below would only add
  // noise.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto steps = byStep(run);
  // Keys are positions in the scenario, so steps that print nothing leave gaps: the eight read
  // here are 6, 7 and 11 to 16. The count matters because operator[] on the map inserts a null
  // value for an absent step instead of failing.
  ASSERT_EQ(steps.size(), 8u) << run.out;

  // Before the merge: one detail row; the loopback increment was dropped.
  const json& detail = steps[6];
  EXPECT_EQ(detail["op"], "getNetflows");
  // Must be an ASSERT: indexing a const JSON array past its end is not checked, so [0] below
  // relies on exactly one row.
  ASSERT_EQ(detail["result"].size(), 1u) << detail;
  const json& row = detail["result"][0];
  EXPECT_EQ(row["appId"], "app.browser");
  EXPECT_EQ(row["sendFlow"], 100);
  EXPECT_EQ(row["recvFlow"], 900);
  EXPECT_EQ(row["pid"], 42);
  EXPECT_EQ(row["localIp"], "192.168.1.20");
  EXPECT_EQ(row["localPort"], 50000);
  EXPECT_EQ(row["remoteIp"], "203.0.113.7");
  EXPECT_EQ(row["domain"], "203.0.113.7");
  EXPECT_EQ(row["remotePort"], 443);
  EXPECT_EQ(row["zone"], "广东");
  EXPECT_EQ(row["timestamp"], row["endTime"]);
  // Published 2.5 s after the connection opened.
  EXPECT_GE(row["duration"].get<uint64_t>(), 2500u);
  // The upper bound leaves 2500 ms for a slow run on top of the 2500 ms. A value in seconds, such
  // as 2, would fall below the lower bound.
  EXPECT_LE(row["duration"].get<uint64_t>(), 5000u);
  // The whole array is compared, so a second application, for instance from the dropped increment,
  // would fail here.
  EXPECT_EQ(steps[7]["result"], json::parse(R"([{"appInfo":{"id":"app.browser","name":"Browser"}}])"));

  // After notification 41: the aggregate carries the totals and the
  // privacy counts of the window; the detail is gone.
  const json& summary = steps[11]["result"];
  EXPECT_EQ(summary["send_flow"], 100);
  EXPECT_EQ(summary["recv_flow"], 900);
  EXPECT_EQ(summary["count"], 1);
  // The duration varies from run to run, so it is compared with the detail row read earlier. With
  // a single merged row the total equals that row's value.
  EXPECT_EQ(summary["duration"], row["duration"]);
  EXPECT_EQ(summary["pass"], 2);
  EXPECT_EQ(summary["block"], 1);
  EXPECT_EQ(summary["file_count"], 1);
  EXPECT_EQ(summary["app_inc"], 4096);  // no snapshot precedes the range
  EXPECT_EQ(summary["data_inc"], 0);
  const json& domain = steps[12]["result"];
  EXPECT_EQ(domain["ports"], "443");
  EXPECT_EQ(domain["count"], 1);
  EXPECT_EQ(domain["send_flow"], 100);
  EXPECT_EQ(domain["recv_flow"], 900);
  EXPECT_EQ(steps[13]["result"], json::parse(R"([{"value":"广东"}])"));
  EXPECT_TRUE(steps[14]["result"].is_null());

  // The dump shows the stored columns under their own names, hence "appid" here where the query
  // result has "appId".
  const json& aggregates = steps[15];
  EXPECT_EQ(aggregates["op"], "dump");
  EXPECT_EQ(aggregates["table"], "app_action_note");
  ASSERT_EQ(aggregates["result"].size(), 1u) << aggregates;
  EXPECT_EQ(aggregates["result"][0]["appid"], "app.browser");
  EXPECT_EQ(aggregates["result"][0]["send_flow"], 100);
  EXPECT_EQ(aggregates["result"][0]["recv_flow"], 900);
  EXPECT_EQ(aggregates["result"][0]["pass"], 2);
  EXPECT_EQ(aggregates["result"][0]["block"], 1);
  // An empty array is not the same as the null expected from step 14; the two do not compare
  // equal.
  EXPECT_EQ(steps[16]["result"], json::array());

  // Everything the session wrote stayed in its home.
  EXPECT_TRUE(fs::exists(databaseOf(home.path(), "S1", "1001")));
  EXPECT_TRUE(fs::exists(home.path() / "product.log"));
  EXPECT_TRUE(fs::exists(home.path() / "settings.json"));
}

TEST(HostRun, TwoUsersKeepTwoDatabasesWithNothingMixed) {
  TemporaryFolder home;
  const HostRun run = runHost({"run", scenarioPath("two_users.json").string(), "--home", home.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto steps = byStep(run);
  // The five printed steps are 12, 13, 18, 19 and 20.
  ASSERT_EQ(steps.size(), 5u) << run.out;

  // User 1002 sees only its own fresh detail.
  EXPECT_EQ(steps[12]["result"], json::parse(R"([{"appInfo":{"id":"app.mail","name":"Mail"}}])"));
  // Exactly one row is the real test of separation: a row of the other user's application would
  // make it two. The differing amounts, 33 here and 11 below, also show whose row it is.
  ASSERT_EQ(steps[13]["result"].size(), 1u) << steps[13];
  EXPECT_EQ(steps[13]["result"][0]["appid"], "app.mail");
  EXPECT_EQ(steps[13]["result"][0]["send_flow"], 33);

  // Back as 1001: its sign-in merged its own detail, and only its own.
  EXPECT_EQ(steps[18]["result"], json::parse(R"([{"appInfo":{"id":"app.browser","name":"Browser"}}])"));
  EXPECT_EQ(steps[19]["result"], json::array());
  ASSERT_EQ(steps[20]["result"].size(), 1u) << steps[20];
  EXPECT_EQ(steps[20]["result"][0]["appid"], "app.browser");
  EXPECT_EQ(steps[20]["result"][0]["send_flow"], 11);
  EXPECT_EQ(steps[20]["result"][0]["recv_flow"], 22);

  EXPECT_TRUE(fs::exists(databaseOf(home.path(), "S2", "1001")));
  EXPECT_TRUE(fs::exists(databaseOf(home.path(), "S2", "1002")));
}

struct Malformed {
  const char* name;
  // Raw text written to a file as it stands, so it may be invalid JSON on purpose.
  const char* scenario;  // null: the checked-in malformed_step.json
  // Matched as a substring, so a case can leave out the file name and any text around the
  // fragment. Step, app and event indexes count from zero.
  const char* message;   // what the error line must contain
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Malformed. Without it a failing case would be printed as raw bytes.
void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

class HostRunMalformed : public ::testing::TestWithParam<Malformed> {};

const std::string kStepsNested100000 = "{\"steps\": " + std::string(100000, '[') + std::string(100000, ']') + "}";

TEST_P(HostRunMalformed, FailsWithExitCodeOneAndNamesTheFault) {
  const Malformed& c = GetParam();
  TemporaryFolder home;
  fs::path file = scenarioPath("malformed_step.json");
  if (c.scenario) {
    // The written scenario lies beside the child's home, which is the "home" subfolder, so the
    // input never mixes with what the session writes.
    file = home.path() / "scenario.json";
    ymtest::writeText(file, c.scenario);
  }
  const HostRun run = runHost({"run", file.string(), "--home", (home.path() / "home").string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(file.string()), std::string::npos) << run.err;
  // Stdout must be empty even when a valid step comes before the bad one, as in UnknownStep, where
  // step 0 is fine and step 1 is not.
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostRunMalformed,
    ::testing::Values(
        Malformed{"FlowsNotAnArray", nullptr, "step 1 (publish): field \"flows\" must be an array"},
        Malformed{"NotJson", "{\"steps\": [", "not valid JSON"},
        Malformed{"NotAnObject", "[1, 2]", "must be a JSON object"},
        Malformed{"UnknownStep", R"({"steps": [{"do": "initialize"}, {"do": "explode"}]})",
                  "step 1: field \"do\": unknown step \"explode\""},
        Malformed{"StepWithoutDo", R"({"steps": [{"op": "getNetflows"}]})", "step 0: field \"do\" is missing"},
        Malformed{"PublishWithoutList", R"({"steps": [{"do": "publish"}]})",
                  "step 0 (publish): needs field \"flows\""},
        Malformed{"QueryWithoutAppId", R"({"user": "u1", "steps": [{"do": "query", "op": "getNetflows", "start": 0, "end": 1}]})",
                  "step 0 (query): field \"appId\" is missing"},
        Malformed{"QueryUnknownOperation", R"({"user": "u1", "steps": [{"do": "query", "op": "getEverything"}]})",
                  "unknown operation \"getEverything\""},
        Malformed{"BadTimeText", R"({"user": "u1", "steps": [{"do": "query", "op": "getNetflowApps", "start": "@now+x", "end": 1}]})",
                  "step 0 (query).start: bad time text \"@now+x\""},
        Malformed{"NegativeStart", R"({"user": "u1", "steps": [{"do": "query", "op": "getNetflowApps", "start": -5, "end": 1}]})",
                  "field \"start\" must be an unsigned integer"},
        Malformed{"DumpUnknownTable", R"({"user": "u1", "steps": [{"do": "dump", "table": "users"}]})",
                  "step 0 (dump): field \"table\": unknown table \"users\""},
        Malformed{"DumpWithoutUser", R"({"steps": [{"do": "dump", "table": "app_port_note"}]})",
                  "nobody is signed in"},
        Malformed{"AppWithoutId", R"({"apps": [{"name": "Nameless"}]})", "apps[0]: field \"id\" is missing"},
        Malformed{"EventWithoutStatus", R"({"user": "u1", "events": [{"source": 4, "time": 1}]})",
                  "events[0]: field \"status\" is missing"},
        // Refused before parsing: a parsed value this deep is released one
        // call per level.
        Malformed{"StepsNestedTooDeep", kStepsNested100000.c_str(), "nests deeper than 256 levels"},
        // A user the C interfaces would read as "a".
        Malformed{"NulInUser", R"({"user": "a\u0000b"})", "field \"user\" must not hold a NUL character"},
        Malformed{"NulInSignedInUser", R"({"steps": [{"do": "signIn", "user": "a\u0000b"}]})",
                  "step 0 (signIn): field \"user\" must not hold a NUL character"},
        Malformed{"NulInEventUser", R"({"events": [{"user": "a\u0000b", "source": 4, "status": 3, "time": 1}]})",
                  "events[0]: field \"user\" must not hold a NUL character"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(HostRun, MissingScenarioFileIsNamed) {
  TemporaryFolder home;
  const std::string missing = (home.path() / "nowhere.json").string();
  const HostRun run = runHost({"run", missing, "--home", home.path().string()});
  EXPECT_EQ(run.exitCode, 1);
  // Path and message are searched as one string, so the path has to stand directly before the
  // colon.
  EXPECT_NE(run.err.find(missing + ": cannot read the scenario"), std::string::npos) << run.err;
}

}  // namespace
