// netflow-host as a person uses it: help, mistakes on the command line and
// in input files, reports that only read, exports, and the README's own
// example.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "host_process.h"
#include "ym/platform/env.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::scenarioPath;
using ymtest::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

// The user and seed that the demo command gives its home. The tests expect this pair back from the
// users listing, from the hint in failed reports and from shell completion, so a change in the
// demo has to be matched here.
constexpr char kDemoUser[] = "demo-user";
constexpr char kDemoSeed[] = "S-1-5-21-4242";

// Splits on LF alone. A final newline adds no empty line, so "a\nb\n" gives two lines and an empty
// text gives none; the exact line counts in the tests below rest on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Terminal columns of a UTF-8 line: East Asian wide characters take two.
size_t columns(const std::string& line) {
  size_t width = 0;
  for (size_t i = 0; i < line.size();) {
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    // The lead byte's top bits give the length of the sequence: 0 is one byte, 110 two, 1110
    // three, and whatever is left counts as four. The text is expected to be valid UTF-8.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    // The mask keeps the payload bits of the lead byte, and each following byte adds six more. For
    // E4 B8 AD the length is 3 and the mask 0x0F, so cp goes 0x4, 0x138, 0x4E2D, which lies in the
    // first wide range and takes two columns. The bound on i + k keeps a sequence cut off at the
    // end of the line from reading past it.
    uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length && i + k < line.size(); ++k) cp = (cp << 6) | (line[i + k] & 0x3F);
    width += (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xFF00 && cp <= 0xFF60) ? 2 : 1;
    i += length;
  }
  return width;
}

// Lines that name a folder are as long as its path.
void expectFits(const std::string& text, const std::string& what, const std::string& folder = "\x01") {
  for (const std::string& line : linesOf(text)) {
    if (line.find(folder) == std::string::npos) {
      EXPECT_LE(columns(line), 80u) << what << ": " << line;
    }
  }
}

// Every file and folder under `folder`, relative.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    all.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  // Directory iteration has no specified order; without the sort, two listings of the same folder
  // could differ.
  std::sort(all.begin(), all.end());
  return all;
}

// One demo home for the suite: made once, only read by the tests.
class DemoHome : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite, and the suites derived from this fixture count as
  // suites of their own: each makes its demo home anew. They can share the static pointers because
  // suites run one after another, with the teardown of one before the setup of the next.
  static void SetUpTestSuite() {
    home_ = new TemporaryFolder;
    const HostRun demo = runHost({"demo", "--seconds", "1", "--home", home_->path().string()});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    demoOut_ = new std::string(demo.out);
  }
  static void TearDownTestSuite() {
    delete home_;
    delete demoOut_;
  }
  static std::string home() { return home_->path().string(); }
  // Static, since GoogleTest builds a new fixture object for every test while the home has to last
  // for the whole suite.
  static TemporaryFolder* home_;
  static std::string* demoOut_;
};
TemporaryFolder* DemoHome::home_ = nullptr;
std::string* DemoHome::demoOut_ = nullptr;

TEST_F(DemoHome, UsersListsTheOneUserAndTheReportNeedsNoUserOrSeed) {
  const HostRun users = runHost({"users", "--home", home()});
  ASSERT_EQ(users.exitCode, 0) << users.err;
  // The whole output is compared, so a second user or seed, or any extra text, fails the test.
  // That there is just one pair is also what lets the report below go without --user and --seed.
  EXPECT_EQ(users.out, std::string("--user ") + kDemoUser + " --seed " + kDemoSeed + "\n");
  const HostRun report = runHost({"report", "--home", home(), "--json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(json::parse(report.out)["user"], kDemoUser);
}

// A report call that has to fail. The message is searched for anywhere in standard error, so it
// may be just the fixed part of a longer sentence.
struct Mistake {
  const char* name;
  std::vector<std::string> options;  // after "report --home HOME"
  const char* message;
};
// GoogleTest finds this by argument-dependent lookup and shows the case by its name; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const Mistake& c, std::ostream* out) { *out << c.name; }

// Takes WithParamInterface and not TestWithParam, because DemoHome already derives from
// ::testing::Test and a second Test base would make the fixture ambiguous.
class ReportMistake : public DemoHome, public ::testing::WithParamInterface<Mistake> {};

TEST_P(ReportMistake, FailsSayingWhatExistsAndWritesNothing) {
  // Taken before the run and compared at the end: a wrong user or seed must not lead to a new,
  // empty database or folder for that name.
  const std::vector<std::string> before = listing(home_->path());
  std::vector<std::string> arguments{"report", "--home", home()};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  const HostRun run = runHost(arguments);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // Whatever was mistyped, the error has to list the pair that does exist, in the form in which it
  // can be put on the command line.
  EXPECT_NE(run.err.find(std::string("--user ") + kDemoUser + " --seed " + kDemoSeed), std::string::npos) << run.err;
  // A part left open is said in words, not as a placeholder in a path.
  EXPECT_EQ(run.err.find("/SEED/"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("/USER/"), std::string::npos) << run.err;
  EXPECT_EQ(listing(home_->path()), before);
}

// The cases give a user alone, a user with a seed, and a seed alone, as the wording differs with
// the part left open. The last argument turns each name into part of the test's name, so names
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportMistake,
    ::testing::Values(Mistake{"MisspeltUser", {"--user", "demo-usr"}, "no database of user \"demo-usr\" (under any seed)"},
                      Mistake{"WrongSeed", {"--user", kDemoUser, "--seed", "S-1-5-21-4243"}, "no database at "},
                      Mistake{"UnknownSeedWithoutUser", {"--seed", "S-9"}, "no database with seed \"S-9\" (of any user)"},
                      Mistake{"UnknownUserWithoutSeed", {"--user", "alice"}, "no database of user \"alice\""}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

TEST(HostReport, FolderThatIsNoHomeStaysEmpty) {
  TemporaryFolder notHome;
  for (const char* command : {"report", "dump"}) {
    std::vector<std::string> arguments{command, "--home", notHome.path().string(), "--user", "alice"};
    // Only dump is given the name of a table; the rest of the line and the expected error are the
    // same for both commands.
    if (std::string(command) == "dump") arguments.push_back("app_action_note");
    const HostRun run = runHost(arguments);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_NE(run.err.find("holds no user database (none in " + (notHome.path() / "Documents").string() + ")"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("netflow-host demo --home"), std::string::npos) << run.err;
    // Checked after each command, as both use the same folder: not even the Documents folder that
    // was searched may be created.
    EXPECT_TRUE(fs::is_empty(notHome.path())) << command;
  }
}

TEST_F(DemoHome, TextFitsEightyColumnsWithDurationsAndZone) {
  // The demo's output names its home, whose length depends on the machine, so lines with that path
  // are exempt from the limit. The report below gets no such exemption.
  expectFits(*demoOut_, "demo", home());
  const HostRun report = runHost({"report", "--home", home(), "--utc"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  expectFits(report.out, "report");
  EXPECT_NE(report.out.find("(UTC), 7 d 00 h"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("DURATION"), std::string::npos);
  // A week's range has no size measured before it: labelled as sizes.
  EXPECT_NE(report.out.find("* No size was measured before the range"), std::string::npos) << report.out;
  for (const char* command : {"demo", "run", "report", "publish", "dump", "users"}) {
    const HostRun help = runHost({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // same form is used for the other prefixes in these tests.
    EXPECT_EQ(help.out.rfind(std::string("usage: netflow-host ") + command, 0), 0u) << help.out;
    expectFits(help.out, command);
  }
  const HostRun overview = runHost({"help"});
  EXPECT_EQ(overview.exitCode, 0);
  expectFits(overview.out, "help");
  const HostRun version = runHost({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("netflow-host ", 0), 0u);
}

TEST(HostManual, HasTheSectionsAReaderLooksFor) {
  const HostRun man = runHost({"help", "--man"});
  ASSERT_EQ(man.exitCode, 0) << man.err;
  for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH COMMANDS\n", ".SH EXIT STATUS\n", ".SH EXAMPLES\n",
                              ".SH FILES\n", ".SH ENVIRONMENT\n", ".SH SEE ALSO\n"}) {
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
  }
  // Every example runs one of the commands.
  const size_t examples = man.out.find(".SH EXAMPLES\n"), files = man.out.find(".SH FILES\n");
  // npos is the largest size_t, so a missing EXAMPLES section fails here as well, before substr
  // could throw on it.
  ASSERT_LT(examples, files);
  std::istringstream lines(man.out.substr(examples, files - examples));
  size_t shown = 0;
  // In the manual's source the hyphen of the program name is written with a backslash, which the
  // pattern asks for literally. The optional tail has to begin with a space, so a command such as
  // "runs" does not pass as "run".
  const std::regex example(R"(^\.B (sudo )?netflow\\-host (demo|run|report|publish|dump|users|serve|monitor)( .*)?$)");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".B ", 0) != 0) continue;
    ++shown;
    EXPECT_TRUE(std::regex_match(line, example)) << line;
  }
  // Without a minimum, a section with no examples at all would pass, since the loop would have
  // nothing to check.
  EXPECT_GE(shown, 5u);
}

// What the completion offers after the words of a line (the last one is
// being typed), through bash itself.
std::vector<std::string> completions(const std::string& script, const std::vector<std::string>& words) {
  TemporaryFolder scratch;
  ymtest::writeText(scratch.path() / "completion.bash", script);
  std::string line = "COMP_WORDS=(netflow-host";
  for (const std::string& w : words) line += " '" + w + "'";
  // Element 0 of COMP_WORDS is the program's name, so the index of the last word equals the number
  // of words: for report, --user and an empty word, COMP_CWORD is 3.
  line += "); COMP_CWORD=" + std::to_string(words.size()) + "; _netflow_host; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
  int code = -1;
  const std::vector<ym::wstring> arguments{
      YM_W("-c"), ym::os::fromUtf8("source " + (scratch.path() / "completion.bash").string() + "; " + line)};
  if (!ym::os::env().runProcess(YM_W("/bin/bash"), arguments, ym::os::fromUtf8(out.string()),
                                ym::os::fromUtf8(err.string()), code) ||
      code != 0) {
    // A marker that no case expects. An empty list here would make a broken script pass in the
    // cases where nothing should be offered.
    return {"(bash failed)"};
  }
  std::ifstream in(out);
  std::vector<std::string> offered;
  for (std::string word; std::getline(in, word);) {
    // With an empty COMPREPLY, printf still prints one blank line, which is not an offer.
    if (!word.empty()) offered.push_back(word);
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

TEST_F(DemoHome, CompletionOffersTheValuesOfOptions) {
  if (ym::os::kPathSeparator != '/' || !fs::exists("/bin/bash")) GTEST_SKIP() << "bash completion is for bash";
  const HostRun script = runHost({"help", "--completion"});
  ASSERT_EQ(script.exitCode, 0) << script.err;
  TemporaryFolder files;
  // Three names that share the prefix "page": an HTML file, a text file and a folder. They show
  // that --html and --svg offer files and folders alike, while --home offers only the folder.
  ymtest::writeText(files.path() / "page.html", "");
  ymtest::writeText(files.path() / "pages.txt", "");
  fs::create_directories(files.path() / "pages");
  const std::string prefix = (files.path() / "page").string();
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    Words expected;  // sorted
  };
  // The values for --user and --seed are looked up in the home named earlier on the line, and
  // narrowed by a seed already given: with "S-other" no user is left. Paths are expected in byte
  // order, so "page.html" comes before "pages" because "." sorts before "s".
  const Case cases[] = {
      {{"report", "--home", home(), "--user", ""}, {kDemoUser}},
      {{"report", "--home", home(), "--seed", ""}, {kDemoSeed}},
      {{"serve", "--home", home(), "--seed", kDemoSeed, "--user", "demo"}, {kDemoUser}},
      {{"report", "--home", home(), "--seed", "S-other", "--user", ""}, {}},
      {{"report", "--user", ""}, {}},  // no home on the line yet
      {{"report", "--lang", ""}, {"en", "zh"}},
      {{"serve", "--bind", ""}, {"127.0.0.1", "::1"}},
      {{"monitor", "--source", "e"}, {"ebpf"}},
      {{"report", "--from", "y"}, {"yesterday"}},
      {{"report", "--to", "-1"}, {"-1d", "-1h"}},
      {{"report", "--html", prefix}, {prefix + ".html", prefix + "s", prefix + "s.txt"}},
      {{"report", "--svg", prefix + "s."}, {prefix + "s.txt"}},
      {{"report", "--home", (files.path() / "pag").string()}, {(files.path() / "pages").string()}},
      {{"report", "--port", ""}, {}},
      {{"dump", "--home", home(), "app_a"}, {"app_action_note"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += " " + w;
    EXPECT_EQ(completions(script.out, c.words), c.expected) << line;
  }
}

TEST_F(DemoHome, AWeekOfANewHomeShowsSizesNotGrowth) {
  // No measurement precedes the week: the sizes count from zero, labelled.
  const HostRun week = runHost({"report", "--home", home(), "--json"});
  ASSERT_EQ(week.exitCode, 0) << week.err;
  const json weekReport = json::parse(week.out);
  for (const json& app : weekReport["apps"]) EXPECT_TRUE(app["sizesFromZero"].get<bool>()) << app["id"];
  const HostRun browser = runHost({"report", "--home", home(), "--json", "--app", "app.browser"});
  const json app = json::parse(browser.out)["apps"][0];
  // 3 MiB + 1 MiB + 96 KiB installed, 256 + 64 KiB of data grown by 534 KiB.
  EXPECT_EQ(app["summary"]["app_inc"], (4 << 20) + (96 << 10));
  // 854 KiB, or 874496 bytes: the full size of the data. Had a measurement preceded the week, only
  // the growth of 384 + 150 = 534 KiB would count.
  EXPECT_EQ(app["summary"]["data_inc"], (256 + 64 + 384 + 150) << 10);
}

TEST_F(DemoHome, CsvExportsHaveOneHeaderAndTheJsonUnits) {
  const HostRun json_ = runHost({"report", "--home", home(), "--json"});
  const HostRun csv = runHost({"report", "--home", home(), "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const json report = json::parse(json_.out);
  size_t rows = 0;
  // Each application takes one CSV line for itself and one for each of its domains, so one with
  // three domains adds four. The header is added in the comparison below.
  for (const json& app : report["apps"]) rows += 1 + app["domains"].size();
  const auto lines = linesOf(csv.out);
  // Fatal on a mismatch, because the lines are indexed right after it.
  ASSERT_EQ(lines.size(), rows + 1) << csv.out;
  EXPECT_EQ(lines[0].rfind("record,app_id,app_name,domain,zones,ports,send_flow,recv_flow,duration,count,", 0), 0u);
  const json& first = report["apps"][0];
  // An application's own record leaves domain, zones and ports empty, hence four commas between
  // the name and send_flow. The name is compared unquoted, which holds as long as it has no comma
  // or quote.
  EXPECT_EQ(lines[1].rfind("app," + first["id"].get<std::string>() + "," + first["name"].get<std::string>() + ",,,," +
                               std::to_string(first["summary"]["send_flow"].get<uint64_t>()) + ",",
                           0),
            0u)
      << lines[1];
  const HostRun dump = runHost({"dump", "--home", home(), "--csv", "app_action_note"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(linesOf(dump.out)[0].rfind("id,appid,timestamp,", 0), 0u) << dump.out;
  EXPECT_EQ(linesOf(dump.out).size(), 6u) << dump.out;  // five applications
}

TEST(HostReport, LiveSessionTotalsIncludeUnmergedDetailAndAgreeWithTheirRows) {
  TemporaryFolder home;
  const HostRun run = runHost({"run", scenarioPath("unmerged_detail.json").string(), "--home", home.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const HostRun report = runHost({"report", "--home", home.path().string(), "--json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json app = json::parse(report.out)["apps"][0];
  // The 120 bytes sent include the 20 that are still unmerged, so 100 come from merged data. The
  // domain's row below must reach the same totals, or the report would contradict itself.
  EXPECT_EQ(app["summary"]["send_flow"], 120);
  EXPECT_EQ(app["summary"]["recv_flow"], 930);
  EXPECT_EQ(app["summary"]["count"], 2);
  EXPECT_EQ(app["unmerged"]["rows"], 1);
  EXPECT_EQ(app["unmerged"]["send_flow"], 20);
  ASSERT_EQ(app["domains"].size(), 1u);
  EXPECT_EQ(app["domains"][0]["summary"]["send_flow"], 120);
  EXPECT_EQ(app["domains"][0]["summary"]["recv_flow"], 930);
  EXPECT_EQ(app["domains"][0]["summary"]["count"], 2);
  uint64_t trend = 0;
  for (const json& p : app["trend"]) trend += p["flow"].get<uint64_t>();
  // The trend counts both directions together: 120 sent + 930 received = 1050.
  EXPECT_EQ(trend, 1050u);
  const HostRun text = runHost({"report", "--home", home.path().string()});
  EXPECT_NE(text.out.find("+ The totals include detail not merged"), std::string::npos) << text.out;
  // A name with a quote and a comma, quoted as RFC 4180 has it (the
  // captured output has its CR LF made LF).
  const HostRun csv = runHost({"report", "--home", home.path().string(), "--csv"});
  // The leading newline ties the match to the start of a record. The name Quote "q", comma is put
  // in quotes for its comma, and each quote inside it is doubled.
  EXPECT_NE(csv.out.find("\napp,app.q,\"Quote \"\"q\"\", comma\",,,,120,930,"), std::string::npos) << csv.out;
}

// Start and end are the expected bounds in milliseconds since the Unix epoch.
struct Range {
  const char* name;
  const char* from;
  const char* to;
  uint64_t start;
  uint64_t end;
};
void PrintTo(const Range& c, std::ostream* out) { *out << c.name; }

class HostTimeRange : public DemoHome, public ::testing::WithParamInterface<Range> {};

TEST_P(HostTimeRange, FromAndToInHumanForms) {
  const HostRun run = runHost({"report", "--home", home(), "--json", "--from", GetParam().from, "--to", GetParam().to});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report["start"], GetParam().start);
  EXPECT_EQ(report["end"], GetParam().end);
}

// All three cases name the same start: 11:00 at +01:00 is 10:00 UTC. In the last, 19:00:00.5 at
// -0500 is half a second past midnight UTC on the 23rd, so its end is 500 ms later than in the
// others. Between them they cover T or a space before the time, and offsets with and without a
// colon.
INSTANTIATE_TEST_SUITE_P(
    Forms, HostTimeRange,
    ::testing::Values(Range{"Milliseconds", "1797933600000", "1797984000000", 1797933600000, 1797984000000},
                      Range{"UtcTimes", "2026-12-22T10:00Z", "2026-12-23 00:00:00Z", 1797933600000, 1797984000000},
                      Range{"OffsetTimes", "2026-12-22T11:00+01:00", "2026-12-22T19:00:00.5-0500", 1797933600000,
                            1797984000500}),
    [](const ::testing::TestParamInfo<Range>& info) { return std::string(info.param.name); });

TEST_F(DemoHome, RelativeRangesEndNow) {
  const HostRun run = runHost({"report", "--home", home(), "--json", "--from", "-1h"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json report = json::parse(run.out);
  // An hour is 3600000 ms, and the range spans one more. The exact comparison needs both ends to
  // come from a single reading of the clock within the run.
  EXPECT_EQ(report["end"].get<uint64_t>() - report["start"].get<uint64_t>(), 3600001u);
  // The same word stands for the start of the day in --from and for its end in --to; otherwise the
  // range would be empty.
  const HostRun today = runHost({"report", "--home", home(), "--json", "--from", "today", "--to", "today"});
  ASSERT_EQ(today.exitCode, 0) << today.err;
  const json day = json::parse(today.out);
  // A local day: 23 to 25 hours, depending on daylight saving.
  EXPECT_GE(day["end"].get<uint64_t>() - day["start"].get<uint64_t>(), 23u * 3600000);
  EXPECT_LE(day["end"].get<uint64_t>() - day["start"].get<uint64_t>(), 25u * 3600000);
}

// The options follow the file's name on the command line. For a case with exit code 0 the messages
// must be the complete set of warnings, one for each line of standard error.
struct BadInput {
  const char* name;
  const char* text;           // the file's contents
  std::vector<std::string> options;
  int exitCode;
  std::vector<std::string> messages;  // each on a line of standard error
};
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class HostPublishInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(HostPublishInput, IsReported) {
  const BadInput& c = GetParam();
  TemporaryFolder home;
  const fs::path file = home.path() / "list.json";
  ymtest::writeText(file, c.text);
  std::vector<std::string> arguments{"publish", "--home", home.path().string(), file.string()};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const HostRun run = runHost(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  for (const std::string& m : c.messages) EXPECT_NE(run.err.find(m), std::string::npos) << m << "\n" << run.err;
  // A list with doubtful fields is still published, so standard error may hold warnings and
  // nothing else. Comparing the counts catches a warning the case does not expect; for a failing
  // run only the presence of the messages is checked.
  if (c.exitCode == 0) {
    EXPECT_EQ(linesOf(run.err).size(), c.messages.size()) << run.err;  // one warning per field
    for (const std::string& line : linesOf(run.err)) EXPECT_EQ(line.rfind("netflow-host: warning: ", 0), 0u) << line;
  }
}

// In NotJson the second line starts with two spaces, so its first comma is column 11 and the stray
// one column 12. The numeric cases lie just outside their field: 65536 is the first value too
// large for 16 bits, and -5 has no unsigned form.
INSTANTIATE_TEST_SUITE_P(
    Lists, HostPublishInput,
    ::testing::Values(
        BadInput{"NotJson", "[{\"softwareID\": \"a\",\n  \"pid\": 1,,}]", {}, 1,
                 {"not valid JSON at line 2, column 12"}},
        BadInput{"NotAnArray", "{\"softwareID\": \"a\"}", {}, 1, {"must be a JSON array of increments, not object"}},
        BadInput{"DoubtfulFields",
                 R"([{"remotePort": 70000, "ulSendedSize": -5}, {"softwareID": "a", "protocol": "tcp"}])",
                 {},
                 0,
                 {"increment 0: field \"softwareID\" is missing",
                  "increment 0: field \"ulSendedSize\": -5 is not an unsigned 64-bit number",
                  "increment 0: field \"remotePort\": 70000 is not an unsigned 16-bit number",
                  "increment 1: field \"protocol\": \"tcp\" is not an unsigned 8-bit number"}},
        BadInput{"DoubtfulFieldsStrict", R"([{"softwareID": "a", "localPort": 65536}])", {"--strict"}, 1,
                 {"increment 0: field \"localPort\": 65536", "1 doubtful field(s); not published (--strict)"}}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(HostRunInput, UnknownTopLevelFieldIsRefusedByName) {
  TemporaryFolder folder;
  const fs::path file = folder.path() / "scenario.json";
  ymtest::writeText(file, R"({"user": "u", "stepz": []})");
  const HostRun run = runHost({"run", file.string(), "--home", (folder.path() / "home").string()});
  EXPECT_EQ(run.exitCode, 1);
  // A misspelt "steps" must stop the run: if it were ignored, the scenario would do nothing and
  // still seem to succeed.
  EXPECT_NE(run.err.find("unknown field \"stepz\"; a scenario has seed, user, apps, geo, events, files and steps"),
            std::string::npos)
      << run.err;
}

TEST(HostRunInput, DoubtfulIncrementIsPublishedWithAWarningOrRefusedWhenStrict) {
  TemporaryFolder folder;
  const fs::path file = folder.path() / "scenario.json";
  // Steps are numbered from 0, so the publish step is step 2 in the warning. Only the query prints
  // a result, which is why one line of output is expected.
  ymtest::writeText(file, R"({"user": "u", "steps": [{"do": "initialize"}, {"do": "drain"},
    {"do": "publish", "flows": [{"softwareID": "app.x", "remotePort": 70000, "ulSendedSize": 3}]},
    {"do": "updateNetflow"}, {"do": "drain"},
    {"do": "query", "op": "getNetflowApps", "start": 0, "end": "@now+1"}]})");
  const HostRun run = runHost({"run", file.string(), "--home", (folder.path() / "a").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: " + file.string() +
                         ": step 2 (publish).flows: increment 0: field \"remotePort\": 70000 is not"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.lines().size(), 1u) << run.out;
  // A home of its own keeps the first run's data out of this one. The empty output shows that the
  // strict run gave no query result.
  const HostRun strict = runHost({"run", file.string(), "--strict", "--home", (folder.path() / "b").string()});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("(--strict)"), std::string::npos) << strict.err;
  EXPECT_EQ(strict.out, "");
}

// Cuts out the path that follows the phrase, up to the next space or newline: the phrase has to
// end in a space, and the path must not contain one. If nothing follows the path, the count passed
// to substr is huge and is clipped to the end of the text. An absent phrase gives an empty string,
// which the callers assert against.
std::string homeNamedIn(const std::string& err, const std::string& phrase) {
  const auto at = err.find(phrase);
  if (at == std::string::npos) return "";
  const auto begin = at + phrase.size();
  return err.substr(begin, err.find_first_of(" \n", begin) - begin);
}

TEST(HostRunHome, TemporaryHomeIsRemovedUnlessKept) {
  const std::string scenario = scenarioPath("published_elsewhere.json").string();
  // Without --home the program makes a temporary home itself, and the test can learn its place
  // only from standard error.
  const HostRun run = runHost({"run", scenario});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string removed = homeNamedIn(run.err, "removed the temporary home ");
  ASSERT_FALSE(removed.empty()) << run.err;
  EXPECT_FALSE(fs::exists(fs::u8path(removed))) << removed;
  const HostRun kept = runHost({"run", scenario, "--keep"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  const std::string home = homeNamedIn(kept.err, "the home is kept at ");
  ASSERT_FALSE(home.empty()) << kept.err;
  EXPECT_TRUE(fs::is_directory(fs::u8path(home)));
  std::error_code ec;
  // With --keep the program leaves the folder behind, so the test removes it. The error_code
  // overload keeps a failed removal from throwing.
  fs::remove_all(fs::u8path(home), ec);
}

TEST(HostReadme, TheScenarioExampleStoresWhatItPublished) {
  std::ifstream in(NETFLOW_HOST_README, std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto begin = readme.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  // The opening fence, "```json" with its newline, is 8 characters long. The search starts behind
  // it, as it would otherwise find the opening fence again and give an empty example.
  const auto end = readme.find("```", begin + 8);
  TemporaryFolder folder;
  const fs::path file = folder.path() / "readme.json";
  ymtest::writeText(file, readme.substr(begin + 8, end - begin - 8));
  const HostRun run = runHost({"run", file.string(), "--home", (folder.path() / "home").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0]["op"], "getAppSummary");
  EXPECT_EQ(lines[0]["result"]["send_flow"], 100);
  EXPECT_EQ(lines[0]["result"]["recv_flow"], 900);
  EXPECT_EQ(lines[0]["result"]["pass"], 1);
  ASSERT_EQ(lines[1]["result"].size(), 1u) << lines[1];
  EXPECT_EQ(lines[1]["result"][0]["send_flow"], 100);
  // The commands the README shows on that home work as written.
  const std::string home = (folder.path() / "home").string();
  // The user and seed are those of the README's scenario, so an edit to that example has to be
  // followed here and in the sums above.
  EXPECT_EQ(runHost({"users", "--home", home}).out, "--user 1001 --seed S1\n");
  EXPECT_EQ(runHost({"report", "--home", home, "--from", "-1h"}).exitCode, 0);
}

}  // namespace
