// The pictures of a real session: a demo's history read by `report` in
// separate processes as the page, the charts and JSON; every figure of the
// page equals the JSON's. And the command lines the views refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "figure_check.h"
#include "host_process.h"
#include "report_fixture.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::TemporaryFolder;
using nlohmann::json;

// Runs the host program in child processes and judges it by exit code, output and the files it
// leaves behind. The ViewsOfADemo suite makes one demo history up front and keeps its home and
// range in static members, so its tests ask for reports over the same data. The figure test takes
// the JSON report as its reference, then looks up what the page and the charts show in it. The
// remaining tests use no history: a table of refused command lines, and two homes in which serve
// finds no single database to open.
const char kUser[] = "demo-user";
const char kSeed[] = "S-1-5-21-4242";

class ViewsOfADemo : public ::testing::Test {
 protected:
  // Runs once for the suite, so the demo history is recorded a single time and the tests only read
  // it. The range can be taken only after the demo has ended, since its JSON output names it.
  static void SetUpTestSuite() {
    home_ = new TemporaryFolder();
    const HostRun demo = runHost({"demo", "--seconds", "1", "--json", "--home", home_->path().string()});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    // The last argument turns exceptions off: broken output gives a discarded value, which is no
    // object, and the next check can then print what the demo wrote.
    const json session = json::parse(demo.out, nullptr, false);
    ASSERT_TRUE(session.is_object()) << demo.out;
    start_ = std::to_string(session["start"].get<uint64_t>());
    end_ = std::to_string(session["end"].get<uint64_t>());
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // Puts the words shared by the suite's reports first and `more` after them. The range is fixed
  // to the demo's own, so two runs made at different moments cover the same rows and can be
  // compared.
  static std::vector<std::string> report(std::vector<std::string> more) {
    std::vector<std::string> words{"report", "--home", home_->path().string(), "--user", kUser, "--seed", kSeed,
                                   "--from", start_, "--to", end_};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }

  static TemporaryFolder* home_;
  static std::string start_;
  static std::string end_;
};

TemporaryFolder* ViewsOfADemo::home_ = nullptr;
std::string ViewsOfADemo::start_;
std::string ViewsOfADemo::end_;

TEST_F(ViewsOfADemo, EveryFigureOfThePageAndChartsEqualsTheJsonReport) {
  const HostRun asJson = runHost(report({"--json"}));
  ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
  const json expected = json::parse(asJson.out);
  // A fixed size keeps the loops below from passing on an empty list.
  ASSERT_EQ(expected["apps"].size(), 5u);

  TemporaryFolder out;
  const auto page = out.path() / "page.html";
  const auto charts = out.path() / "charts.svg";
  const HostRun pictures = runHost(report({"--html", page.string(), "--svg", charts.string(), "--lang", "en"}));
  ASSERT_EQ(pictures.exitCode, 0) << pictures.err;
  EXPECT_TRUE(pictures.out.empty()) << pictures.out;  // no text report beside the files

  for (const auto& file : {page, charts}) {
    SCOPED_TRACE(file.filename().string());
    const std::string markup = ymtest::readFile(file);
    // Collected for each file apart, so a figure found on the page cannot stand in for one the
    // charts lack.
    std::set<std::string> sources;
    for (const auto& f : ymtest::shownFigures(markup)) {
      // A source is a path into the JSON report, such as /apps/0/summary/send_flow, or several of
      // them to add up. The plain number is compared first, whatever unit or rounding the shown
      // text uses.
      EXPECT_EQ(f.number, ymtest::evaluateSource(expected, f.source)) << f.source;
      const std::string text = ymtest::expectedText(f, expected);
      // An empty text on either side leaves no wording to compare; the number has been checked by
      // then.
      if (!text.empty() && !f.shown.empty()) {
        EXPECT_EQ(f.shown, text) << f.source;
      }
      sources.insert(f.source);
    }
    // Sent and received of every application, and every bucket with
    // traffic.
    for (size_t a = 0; a < expected["apps"].size(); ++a) {
      // The loop above checks only the figures that are there, so one left out would pass
      // unnoticed. These lookups demand that they exist.
      const std::string at = "/apps/" + std::to_string(a);
      EXPECT_TRUE(sources.count(at + "/summary/send_flow")) << at;
      EXPECT_TRUE(sources.count(at + "/summary/recv_flow")) << at;
      const json& trend = expected["apps"][a]["trend"];
      for (size_t i = 0; i < trend.size(); ++i) {
        // A bucket without bytes need not be drawn, so its figure is not demanded.
        if (trend[i]["flow"].get<uint64_t>() == 0) continue;
        EXPECT_TRUE(sources.count(at + "/trend/" + std::to_string(i) + "/flow")) << at << " bucket " << i;
      }
    }
  }
  // The page's tables add the rest: every summary field and every peer.
  std::set<std::string> sources;
  // Read again from the page alone, because the charts need not carry these fields.
  for (const auto& f : ymtest::shownFigures(ymtest::readFile(page))) sources.insert(f.source);
  for (size_t a = 0; a < expected["apps"].size(); ++a) {
    const std::string at = "/apps/" + std::to_string(a);
    for (const char* field : {"count", "pass", "block", "app_inc", "data_inc", "file_count"}) {
      EXPECT_TRUE(sources.count(at + "/summary/" + field)) << at << " " << field;
    }
    for (size_t d = 0; d < expected["apps"][a]["domains"].size(); ++d) {
      // For the second peer of the first application this gives /apps/0/domains/1/summary/, to
      // which each field name is added.
      const std::string peer = at + "/domains/" + std::to_string(d) + "/summary/";
      for (const char* field : {"send_flow", "recv_flow", "count"}) {
        EXPECT_TRUE(sources.count(peer + field)) << peer << field;
      }
    }
  }
}

TEST_F(ViewsOfADemo, ZonesReadInTheChosenLanguageWithTheStoredTextAsTooltip) {
  TemporaryFolder out;
  const auto page = out.path() / "page.html";
  ASSERT_EQ(runHost(report({"--html", page.string(), "--lang", "en"})).exitCode, 0);
  const std::string english = ymtest::readFile(page);
  EXPECT_NE(english.find("<span class=\"zone\" title=\"广东\">Guangdong</span>"), std::string::npos);
  EXPECT_NE(english.find("<span class=\"zone\" title=\"局域网络\">Local network</span>"), std::string::npos);
  // Writes over the English page, whose text was read into memory before.
  ASSERT_EQ(runHost(report({"--html", page.string(), "--lang", "zh"})).exitCode, 0);
  EXPECT_NE(ymtest::readFile(page).find("<span class=\"zone\" title=\"广东\" lang=\"zh\">广东</span>"),
            std::string::npos);

  const HostRun textEnglish = runHost(report({"--lang", "en"}));
  ASSERT_EQ(textEnglish.exitCode, 0) << textEnglish.err;
  EXPECT_NE(textEnglish.out.find("Guangdong"), std::string::npos) << textEnglish.out;
  const HostRun textChinese = runHost(report({"--lang", "zh"}));
  EXPECT_NE(textChinese.out.find("广东"), std::string::npos) << textChinese.out;
  // JSON keeps the stored texts whatever the language.
  const HostRun asJson = runHost(report({"--json", "--lang", "en"}));
  EXPECT_NE(asJson.out.find("\"广东\""), std::string::npos);
  EXPECT_EQ(asJson.out.find("Guangdong"), std::string::npos);
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores; the message need only be a part of the error output.
struct Refusal {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class ViewsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ViewsRefusal, ExitCodeAndMessage) {
  const HostRun run = runHost(GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// These rows expect exit code 2, for a command line that is itself wrong. The serve tests below
// expect 1, for a well-formed command whose home cannot be used.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ViewsRefusal,
    ::testing::Values(
        Refusal{"ServeOnAnyAddress", {"serve", "--home", "/", "--user", "u", "--bind", "0.0.0.0"}, 2,
                "--bind must be 127.0.0.1 or ::1"},
        Refusal{"ServeOnAnotherAddress", {"serve", "--home", "/", "--user", "u", "--bind", "198.51.100.1"}, 2,
                "--bind must be 127.0.0.1 or ::1"},
        Refusal{"ServeOnAllOfSix", {"serve", "--home", "/", "--user", "u", "--bind", "::"}, 2,
                "--bind must be 127.0.0.1 or ::1"},
        Refusal{"ServeEmptyUser", {"serve", "--home", "/", "--user", ""}, 2,
                "serve: --user needs a value, not an empty text"},
        Refusal{"ServeBadPort", {"serve", "--home", "/", "--user", "u", "--port", "70000"}, 2,
                "--port must be 0 to 65535"},
        Refusal{"ReportBadLanguage", {"report", "--home", "/", "--user", "u", "--lang", "fr"}, 2,
                "--lang must be en or zh"},
        Refusal{"ServeBadLanguage", {"serve", "--home", "/", "--user", "u", "--lang", "de"}, 2,
                "--lang must be en or zh"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The view finds the database as the report does, and a folder without
// one stays as it was: no database, settings or log is made in it.
TEST(ViewsServe, AFolderWithoutADatabaseIsNamedAndStaysEmpty) {
  TemporaryFolder home;
  // Port 0 asks the system for a free port, so the test depends on no fixed port being open.
  const HostRun run = runHost({"serve", "--home", home.path().string(), "--port", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("serve: " + home.path().string() + " holds no user database"), std::string::npos) << run.err;
  // Looked at after the process has ended, so a file made at any time during the run and left
  // there would show.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Several databases: the view names them as the report does, and opens none.
TEST(ViewsServe, AHomeOfSeveralDatabasesNamesThemAndOpensNone) {
  TemporaryFolder home;
  for (const char* user : {"alice", "bob"}) {
    // Both users lie under the same seed folder, so only the user name tells the two databases
    // apart. The expected message takes both names from these folders.
    const std::filesystem::path folder = home.path() / "Documents" / "S-1-5-21-7" / user / "netflowaction";
    std::filesystem::create_directories(folder);
    ymtest::writeText(folder / "netflow.dat", "not opened");
  }
  const HostRun run = runHost({"serve", "--home", home.path().string(), "--port", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("serve: this home holds several databases; name one with --user (and --seed):\n"
                         "  --user alice --seed S-1-5-21-7\n  --user bob --seed S-1-5-21-7"),
            std::string::npos)
      << run.err;
  size_t entries = 0;
  // Adds 1 for each entry that is not a folder and 0 for a folder. The two files written above
  // make 2, so a log or settings file left beside them would fail the check.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) entries += !entry.is_directory();
  EXPECT_EQ(entries, 2u);
}

// A report reads an existing history only, so the page of the demo's.
TEST_F(ViewsOfADemo, UnwritablePageFails) {
  // The folders no and such do not exist, so the page has nowhere to be written.
  const HostRun run = runHost(report({"--html", (home_->path() / "no" / "such" / "page.html").string()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("page.html: cannot write the file"), std::string::npos) << run.err;
}

}  // namespace
