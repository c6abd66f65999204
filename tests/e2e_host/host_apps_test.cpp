// Every application with rows shows in every view of the report, named
// when the centre knows it and under its id when not; an --app that the
// history does not hold is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_process.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::scenarioPath;
using ymtest::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

// What the scenario stores, as its own increments say.
struct Stored {
  // The key for every lookup below: the JSON "id", the "id ..." text in the plain report and the
  // second CSV column.
  const char* id;
  const char* name;  // as the report shows it once the centre forgot app.gone
  // The one remote address the application talked to. The tests expect it as the name of its sole
  // domain.
  const char* peer;
  // Kept as text because the report gives a domain's ports as a string, even when there is a
  // single port.
  const char* port;
  uint64_t sent;
  uint64_t received;
};
// The middle row covers an application that loses its name after its rows were stored; the last
// covers one that never had a name. Both therefore repeat the id as the name.
const Stored kStored[] = {
    {"app.listed", "Listed", "203.0.113.7", "443", 100, 900},
    {"app.gone", "app.gone", "198.51.100.9", "8080", 300, 700},  // merged, then no longer listed
    {"python3.11.desktop", "python3.11.desktop", "2001:db8::5", "53", 11000, 2500},  // never listed, not merged
};

// A file that cannot be opened reads as an empty string, so the JSON parse or the text searches
// that follow fail the test.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the scenario into a fresh home for each test, then edits the remembered names before any
// report reads them.
class UnlistedApps : public ::testing::Test {
 protected:
  void SetUp() override {
    const HostRun run = runHost({"run", scenarioPath("unlisted_apps.json").string(), "--home", home()});
    // A fatal failure in SetUp keeps the test body from running against a home that was never
    // filled.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The centre of a later reader no longer knows app.gone.
    const fs::path remembered = home_.path() / "netflow-host" / "apps.json";
    json apps = json::parse(readFile(remembered));
    // Erasing an absent key does nothing, so without this check the test could pass without ever
    // losing a name.
    ASSERT_TRUE(apps.contains("app.gone")) << apps;
    apps.erase("app.gone");
    ymtest::writeText(remembered, apps.dump());
  }
  std::string home() const { return home_.path().string(); }
  TemporaryFolder home_;
};

TEST_F(UnlistedApps, EveryViewShowsEveryApplicationWithRows) {
  const HostRun asJson = runHost({"report", "--home", home(), "--json"});
  ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
  const json report = json::parse(asJson.out);
  // The equal count, together with the search for each id below, rules out extra applications as
  // well as missing ones.
  ASSERT_EQ(report["apps"].size(), std::size(kStored)) << report.dump(1);
  for (const Stored& s : kStored) {
    // Points into report, which outlives the loop; it stays null when no entry has this id.
    const json* app = nullptr;
    for (const json& a : report["apps"]) {
      if (a["id"] == s.id) app = &a;
    }
    ASSERT_NE(app, nullptr) << s.id;
    EXPECT_EQ((*app)["name"], s.name);
    EXPECT_EQ((*app)["summary"]["send_flow"], s.sent) << s.id;
    EXPECT_EQ((*app)["summary"]["recv_flow"], s.received) << s.id;
    ASSERT_EQ((*app)["domains"].size(), 1u) << s.id;
    EXPECT_EQ((*app)["domains"][0]["domain"], s.peer);
    EXPECT_EQ((*app)["domains"][0]["summary"]["ports"], s.port);
  }

  const HostRun text = runHost({"report", "--home", home()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const HostRun csv = runHost({"report", "--home", home(), "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const fs::path page = home_.path() / "page.html", charts = home_.path() / "charts.svg";
  // Both pictures come from one run, and are read once that process has exited.
  const HostRun pictures = runHost({"report", "--home", home(), "--html", page.string(), "--svg", charts.string()});
  ASSERT_EQ(pictures.exitCode, 0) << pictures.err;
  const std::string html = readFile(page), svg = readFile(charts);
  for (const Stored& s : kStored) {
    // The comma closes the id, so a longer id with the same beginning does not match.
    EXPECT_NE(text.out.find("id " + std::string(s.id) + ","), std::string::npos) << s.id << "\n" << text.out;
    EXPECT_NE(text.out.find(s.peer), std::string::npos) << s.peer << "\n" << text.out;
    // For the first row this is "app,app.listed,Listed,,,,100,900,". The last comma keeps 900 from
    // matching 9000.
    const std::string csvRow = std::string("app,") + s.id + "," + s.name + ",,,," + std::to_string(s.sent) + "," +
                               std::to_string(s.received) + ",";
    EXPECT_NE(csv.out.find(csvRow), std::string::npos) << csvRow << "\n" << csv.out;
    EXPECT_NE(csv.out.find(std::string("domain,") + s.id + ","), std::string::npos) << s.id << "\n" << csv.out;
    EXPECT_NE(html.find(s.name), std::string::npos) << s.name;
    EXPECT_NE(html.find(s.peer), std::string::npos) << s.peer;
    EXPECT_NE(svg.find(s.name), std::string::npos) << s.name;
  }
}

TEST_F(UnlistedApps, OneApplicationByIdAndAMisspeltIdIsRefused) {
  const HostRun gone = runHost({"report", "--home", home(), "--json", "--app", "app.gone"});
  ASSERT_EQ(gone.exitCode, 0) << gone.err;
  const json apps = json::parse(gone.out)["apps"];
  ASSERT_EQ(apps.size(), 1u);
  // The sent bytes of app.gone in kStored: the filter works by id although its name is gone.
  EXPECT_EQ(apps[0]["summary"]["send_flow"], 300);

  // Runs the refusal twice, once for JSON and once, with no extra argument, for the plain text
  // form.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--json"}, std::vector<std::string>{}}) {
    std::vector<std::string> arguments{"report", "--home", home(), "--app", "app.gnoe"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const HostRun misspelt = runHost(arguments);
    EXPECT_EQ(misspelt.exitCode, 1) << misspelt.out;
    EXPECT_EQ(misspelt.out, "") << "no invented row of zeros";
    EXPECT_NE(misspelt.err.find("no application \"app.gnoe\" in this history"), std::string::npos) << misspelt.err;
    // The refusal also lists the ids the history does hold, so the user can spot the misspelling.
    for (const Stored& s : kStored) EXPECT_NE(misspelt.err.find(s.id), std::string::npos) << misspelt.err;
  }
}

}  // namespace
