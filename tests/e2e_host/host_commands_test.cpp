// The other commands: the demo, report and publish from separate processes,
// and the command line's usage errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "host_process.h"
#include "ym/platform/env.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::scenarioPath;
using ymtest::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

// What the demo is expected to report for one application. Traffic has no exact figure here; the
// tests only require it to be above zero and to add up.
struct DemoApp {
  const char* id;
  const char* name;
  // Expected value of the summary's "pass" counter, as "block" below is for its own; both are
  // compared exactly.
  int pass;
  int block;
  int64_t installGrowth;  // bytes the demo adds to the install folder mid-session
  int64_t dataGrowth;     // likewise to the data folder
};

// Sizes are written in KiB and shifted to bytes: (384 + 150) << 10 is 546816, 96 << 10 is 98304
// and 256 << 10 is 262144. The rows with zeros check that no growth is reported where none
// happened.
const DemoApp kDemoApps[] = {
    {"app.browser", "Browser", 3, 1, 0, (384 + 150) << 10},
    {"app.mail", "Mail", 2, 0, 0, 96 << 10},
    {"app.chat", "Chat", 4, 2, 256 << 10, 0},
    {"app.music", "Music", 1, 0, 0, 0},
    {"app.drive", "Cloud Drive", 2, 1, 0, 0},
};

// Indexes the report by id so that tests need not rely on its order. A repeated id would overwrite
// the earlier entry and make the map smaller, which the callers' size checks then notice. A
// missing "apps" or "id" throws and fails the test.
std::map<std::string, json> appsById(const json& report) {
  std::map<std::string, json> apps;
  for (const json& app : report.at("apps")) apps[app.at("id").get<std::string>()] = app;
  return apps;
}

TEST(HostDemo, ReportListsEveryDemoApplication) {
  TemporaryFolder home;
  const HostRun run = runHost({"demo", "--seconds", "1", "--home", home.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  for (const DemoApp& app : kDemoApps) {
    // The line break before the name and the space after it require the name to begin a line, so
    // the same word inside another line does not count.
    EXPECT_NE(run.out.find("\n" + std::string(app.name) + " "), std::string::npos) << app.name << "\n" << run.out;
    EXPECT_NE(run.out.find("id " + std::string(app.id) + ","), std::string::npos) << app.id;
  }
  EXPECT_NE(run.out.find(home.path().string()), std::string::npos);  // it names where its files are
  // The hint names the program that ran, which need not be on PATH.
  const std::string hint = "Report again: ";
  // The program's path is whatever stands between the hint and " report --home ". Cutting at that
  // whole phrase rather than at the first space keeps a path with spaces intact.
  const size_t at = run.out.find(hint);
  ASSERT_NE(at, std::string::npos) << run.out;
  const size_t end = run.out.find(" report --home ", at);
  ASSERT_NE(end, std::string::npos) << run.out;
  fs::path shown = run.out.substr(at + hint.size(), end - at - hint.size());
  if (!fs::exists(shown)) shown += ".exe";  // Windows finds the program without its ending
  // Compares the files themselves, not the spelling of their paths, so a relative or differently
  // written path to the same program passes.
  EXPECT_TRUE(fs::equivalent(shown, NETFLOW_HOST_PROGRAM)) << shown;
}

TEST(HostDemo, JsonReportAddsUpAndAnotherProcessReadsTheSameHistory) {
  TemporaryFolder home;
  const HostRun demo = runHost({"demo", "--seconds", "1", "--json", "--home", home.path().string()});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  // With exceptions turned off, bad JSON gives a discarded value that is not an object, so the
  // assertion below can print what the demo wrote.
  const json report = json::parse(demo.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << demo.out;
  auto apps = appsById(report);
  // Checked before the loop because indexing the map with an unknown id would quietly add an empty
  // entry.
  ASSERT_EQ(apps.size(), std::size(kDemoApps));
  for (const DemoApp& expected : kDemoApps) {
    SCOPED_TRACE(expected.id);
    const json& app = apps[expected.id];
    const json& s = app["summary"];
    EXPECT_EQ(app["name"], expected.name);
    EXPECT_GT(s["send_flow"].get<uint64_t>(), 0u);
    EXPECT_GT(s["recv_flow"].get<uint64_t>(), 0u);
    EXPECT_EQ(s["pass"], expected.pass);
    EXPECT_EQ(s["block"], expected.block);
    EXPECT_EQ(s["app_inc"], expected.installGrowth);
    EXPECT_EQ(s["data_inc"], expected.dataGrowth);
    // Domains add up to the application's totals and count.
    uint64_t sent = 0, received = 0, connections = 0;
    for (const json& d : app["domains"]) {
      sent += d["summary"]["send_flow"].get<uint64_t>();
      received += d["summary"]["recv_flow"].get<uint64_t>();
      connections += d["summary"]["count"].get<uint64_t>();
      // A domain must carry at least one zone, whatever the zone's content.
      EXPECT_FALSE(d["zones"].empty()) << d;
    }
    EXPECT_EQ(sent, s["send_flow"].get<uint64_t>());
    EXPECT_EQ(received, s["recv_flow"].get<uint64_t>());
    EXPECT_EQ(connections, s["count"].get<uint64_t>());
    // Buckets of the session's seconds, end to end, that add up to its
    // whole traffic.
    ASSERT_FALSE(app["trend"].empty());
    // The first bucket must begin exactly at the range's start; the loop below checks the joints
    // between the others.
    EXPECT_EQ(app["trend"].front()["start"], report["start"]);
    uint64_t trendTotal = 0;
    for (size_t i = 0; i < app["trend"].size(); ++i) {
      const json& bucket = app["trend"][i];
      if (i > 0) {
        // A bucket's "time" is its end. Each start must equal the end before it, so a gap or an
        // overlap between neighbours fails.
        EXPECT_EQ(bucket["start"], app["trend"][i - 1]["time"]);
      }
      trendTotal += bucket["flow"].get<uint64_t>();
    }
    // A bucket's "flow" counts both directions together, hence the sum of sent and received.
    EXPECT_EQ(trendTotal, sent + received);
  }

  // The product's interface in another process: same totals over the week.
  const HostRun later = runHost({"report", "--home", home.path().string(), "--user", "demo-user", "--seed",
                                 "S-1-5-21-4242", "--json"});
  // This report runs after the demo process has ended, so its figures can only come from what was
  // stored under the home.
  ASSERT_EQ(later.exitCode, 0) << later.err;
  auto again = appsById(json::parse(later.out));
  ASSERT_EQ(again.size(), std::size(kDemoApps));
  for (const DemoApp& expected : kDemoApps) {
    SCOPED_TRACE(expected.id);
    // The size growths are left out here because they depend on the range asked for; the report
    // over the demo's own range checks them below.
    for (const char* field : {"send_flow", "recv_flow", "count", "duration", "pass", "block", "file_count"}) {
      EXPECT_EQ(again[expected.id]["summary"][field], apps[expected.id]["summary"][field]) << field;
    }
  }

  // Over the demo's own range the report gives the demo's sizes: growth
  // since the measurement before the session.
  const HostRun same = runHost({"report", "--home", home.path().string(), "--json", "--from",
                                std::to_string(report["start"].get<uint64_t>()), "--to",
                                std::to_string(report["end"].get<uint64_t>())});
  // The range was passed back as the demo's own "start" and "end", in the milliseconds that --from
  // and --to accept.
  ASSERT_EQ(same.exitCode, 0) << same.err;
  auto sameRange = appsById(json::parse(same.out));
  for (const DemoApp& expected : kDemoApps) {
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(sameRange[expected.id]["summary"]["app_inc"], expected.installGrowth);
    EXPECT_EQ(sameRange[expected.id]["summary"]["data_inc"], expected.dataGrowth);
    // False means the growth was measured against an earlier size, not counted from zero, which
    // would report the whole folder as growth.
    EXPECT_FALSE(sameRange[expected.id]["sizesFromZero"].get<bool>());
  }
}

TEST(HostPublish, ListPublishedByAnotherProcessReachesTheNextUpdate) {
  // The scenario's publish step runs `netflow-host publish` as a process of
  // its own, as the producer would.
  TemporaryFolder home;
  const HostRun run = runHost({"run", scenarioPath("published_elsewhere.json").string(), "--home", home.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = run.lines();
  // One output line is expected from the whole scenario, and its "result" must hold the single
  // published connection.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  ASSERT_EQ(lines[0]["result"].size(), 1u) << lines[0];
  EXPECT_EQ(lines[0]["result"][0]["sendFlow"], 5);
  EXPECT_EQ(lines[0]["result"][0]["recvFlow"], 6);
  EXPECT_EQ(lines[0]["result"][0]["prot"], 17);
  EXPECT_EQ(lines[0]["result"][0]["remotePort"], 53);
}

// One command line with the exit code and error text it must produce.
struct Usage {
  // Becomes the end of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> arguments;
  // The table expects 2 where the command line itself is refused. It expects 1 where the command
  // was understood but a table, home folder or list file could not be found.
  int exitCode;
  // A part of the error output, not the whole of it, so a row may stop in the middle of a
  // sentence.
  const char* message;
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// otherwise it would show the struct's raw bytes.
void PrintTo(const Usage& c, std::ostream* out) { *out << c.name; }

class HostUsage : public ::testing::TestWithParam<Usage> {};

// Runs once per row of the table below. A failure of either check prints the full error output.
TEST_P(HostUsage, ExitCodeAndMessage) {
  const Usage& c = GetParam();
  const HostRun run = runHost(c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// Many rows give "/" as the home, a folder that exists, so that a complaint about a missing home
// cannot hide the error under test. The dates are chosen to fail for one reason: 2027 is not a
// leap year, so its February ends on the 28th, and "-1h" to "-2h" ends an hour before it starts.
// The lambda at the end names the tests after the rows.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostUsage,
    ::testing::Values(Usage{"NoCommand", {}, 2, "usage:"},
                      Usage{"UnknownCommand", {"fly"}, 2, "unknown command \"fly\"; the commands are demo run"},
                      Usage{"RunWithoutScenario", {"run"}, 2, "run: missing argument"},
                      Usage{"RunUnknownOption", {"run", "x.json", "--fast"}, 2, "run: unknown option --fast"},
                      Usage{"ReportWithoutHome", {"report", "--user", "u"}, 2, "report: --home DIR is required"},
                      Usage{"ReportBadFrom", {"report", "--home", "/", "--user", "u", "--from", "soon"}, 2,
                            "report: --from \"soon\" is not a time; use milliseconds, a date"},
                      // A day the month lacks, a time out of range, a second 60: refused, never carried over.
                      Usage{"ReportNoSuchDay", {"report", "--home", "/", "--from", "2027-02-30"}, 2,
                            "report: --from \"2027-02-30\" is not a time (2027-02 has 28 days); use milliseconds"},
                      Usage{"ReportNoLeapDay", {"report", "--home", "/", "--to", "2027-02-29T10:00"}, 2,
                            "report: --to \"2027-02-29T10:00\" is not a time (2027-02 has 28 days)"},
                      Usage{"ReportNoSuchMonth", {"report", "--home", "/", "--from", "2026-13-01"}, 2,
                            "report: --from \"2026-13-01\" is not a time (there is no month 13)"},
                      Usage{"ReportNoSuchHour", {"report", "--home", "/", "--from", "2026-12-22T24:00"}, 2,
                            "report: --from \"2026-12-22T24:00\" is not a time; use"},
                      Usage{"ReportSecondSixty", {"report", "--home", "/", "--from", "2026-12-22T10:00:60Z"}, 2,
                            "report: --from \"2026-12-22T10:00:60Z\" is not a time; use"},
                      Usage{"ReportReversedRange", {"report", "--home", "/", "--from", "-1h", "--to", "-2h"}, 2,
                            "report: the range ends before it starts"},
                      Usage{"ReportJsonAndCsv", {"report", "--home", "/", "--json", "--csv"}, 2,
                            "--json and --csv exclude each other"},
                      Usage{"DumpWithoutTable", {"dump", "--home", "/"}, 2, "dump: missing argument TABLE"},
                      Usage{"DumpUnknownTable", {"dump", "--home", "/", "users"}, 1,
                            "dump: unknown table \"users\"; the tables are netflow_action_note, app_action_note"},
                      Usage{"OptionWithoutValue", {"report", "--home"}, 2, "report: --home needs a value"},
                      Usage{"OptionWithAnEmptyValue", {"report", "--home", ""}, 2,
                            "netflow-host report: --home needs a value, not an empty text"},
                      Usage{"OptionWithAnEmptyInlineValue", {"serve", "--home=", "--port", "0"}, 2,
                            "netflow-host serve: --home needs a value, not an empty text"},
                      Usage{"UnknownOptionPointsToHelp", {"users", "--fast"}, 2,
                            "users: unknown option --fast (see netflow-host users --help)"},
                      Usage{"HelpForUnknownCommand", {"help", "fly"}, 2, "help: unknown command \"fly\""},
                      Usage{"RunKeepWithHome", {"run", "x.json", "--home", "/", "--keep"}, 2,
                            "run: --keep is for the temporary home"},
                      Usage{"UsersOfNoHome", {"users", "--home", "/no/such/home"}, 1, "no such home folder"},
                      Usage{"DemoBadSeconds", {"demo", "--seconds", "0"}, 2, "--seconds must be 1 to 60"},
                      Usage{"ReportMissingHome", {"report", "--home", "/no/such/home", "--user", "u"}, 1,
                            "home: no such home folder"},  // the path as the OS spells it
                      Usage{"PublishMissingFile", {"publish", "--home", "/", "/no/such/list.json"}, 1,
                            "/no/such/list.json: cannot read the list"}),
    [](const ::testing::TestParamInfo<Usage>& info) { return std::string(info.param.name); });

// Asks for one time inside the spring gap and one just after it, in a zone set for the purpose.
TEST(HostTimes, ALocalTimeTheClocksSkipIsRefused) {
  // The skip leaves the test before TZ is touched, so there is nothing to restore.
  if (ym::os::kPathSeparator != '/') GTEST_SKIP() << "the zone is set in the POSIX form of TZ";
  // Central European rules: 02:00 to 03:00 on the last Sunday of March
  // does not happen.
  ym::os::Env& env = ym::os::env();
  ym::wstring saved;
  // Remembers whether TZ was set at all, because an empty value and an unset variable are
  // different things to restore.
  const bool wasSet = env.variable(YM_W("TZ"), saved);
  // Standard time is one hour ahead of UTC. M3.5.0 means month 3, week 5 (the last), day 0
  // (Sunday), which in 2027 is 28 March. The change must be in the environment before the two host
  // processes start.
  env.setVariable(YM_W("TZ"), YM_W("CET-1CEST,M3.5.0,M10.5.0/3"));
  const HostRun skipped = runHost({"report", "--home", "/", "--from", "2027-03-28T02:30"});
  // 03:30 exists on that day, as the clocks jump from 02:00 straight to 03:00. The missing home
  // makes the command stop soon after the range is accepted.
  const HostRun kept = runHost({"report", "--home", "/no/such/home", "--from", "2027-03-28T03:30", "--to", "2027-03-29"});
  // Restored before the results are checked, so later tests in this process see the zone they
  // started with.
  if (wasSet) {
    env.setVariable(YM_W("TZ"), saved);
  } else {
    env.unsetVariable(YM_W("TZ"));
  }
  EXPECT_EQ(skipped.exitCode, 2);
  EXPECT_NE(skipped.err.find("\"2027-03-28T02:30\" is not a time (the local clocks skip that time"), std::string::npos)
      << skipped.err;
  // Complaining about the home rather than the time shows that 03:30 was accepted.
  EXPECT_NE(kept.err.find("no such home folder"), std::string::npos) << "the range was taken: " << kept.err;
}

}  // namespace
