// What a scenario or a list to publish may hold: paths stay inside the home,
// a raw text is published as it stands, and a list is read only up to what
// the store takes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host_process.h"

namespace {

using ymtest::HostRun;
using ymtest::runHost;
using ymtest::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr size_t kStoreBound = 10485760;  // the most the store takes under one key

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostScenarioPaths, AFileOrFolderOutsideTheHomeIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<json(const fs::path& outside)> scene;  // the scene, given a path outside the home
    const char* message;
  };
  const Case cases[] = {
      {"file-up-two", [](const fs::path&) { return json{{"files", {{{"path", "../../x"}, {"size", 1}}}}}; },
       "files[0]: field \"path\": \"../../x\" leads out of the home"},
      {"file-absolute",
       [](const fs::path& outside) { return json{{"files", {{{"path", (outside / "x").u8string()}, {"size", 1}}}}}; },
       "is absolute; a file's path is relative to the home"},
      {"file-through-appdata", [](const fs::path&) { return json{{"files", {{{"path", "%appdata%/../../../x"}, {"size", 1}}}}}; },
       "leads out of the home"},
      {"install-up-two", [](const fs::path&) { return json{{"apps", {{{"id", "a"}, {"install", "../../x"}}}}}; },
       "apps[0]: field \"install\": \"../../x\" leads out of the home"},
      {"data-through-appdata",
       [](const fs::path&) { return json{{"apps", {{{"id", "a"}, {"data", {"%appdata%/../../../x"}}}}}}; },
       "apps[0].data[0]: \"%appdata%/../../../x\" leads out of the home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // home is TEMP/a/b/home: two levels up is still the test's own folder.
    TemporaryFolder top;
    const fs::path home = top.path() / "a" / "b" / "home";
    const fs::path outside = top.path() / "a";
    const fs::path scenario = top.path() / "scenario.json";
    ymtest::writeText(scenario, c.scene(outside).dump());
    const HostRun run = runHost({"run", scenario.u8string(), "--home", home.u8string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(scenario.u8string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(outside / "x"));
  }
}

TEST(HostScenarioText, ARawTextIsPublishedAsItStandsWhateverItHolds) {
  // A number beyond a double: the host cannot check the list, so it says so,
  // naming file and step, and publishes it all the same.
  const std::string raw = R"([{"softwareID":"app.sync","ulSendedSize":1e999999,"ulRecvedSize":6}])";
  TemporaryFolder top;
  const fs::path scenario = top.path() / "scenario.json";
  const json steps = {{{"do", "initialize"}}, {{"do", "drain"}},         {{"do", "publish"}, {"text", raw}},
                      {{"do", "updateNetflow"}}, {{"do", "drain"}}};
  ymtest::writeText(scenario, json{{"user", "2001"}, {"steps", steps}}.dump());
  const fs::path home = top.path() / "home";
  const HostRun run = runHost({"run", scenario.u8string(), "--home", home.u8string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: " + scenario.u8string() + ": step 2 (publish): text: cannot be read: number overflow"),
            std::string::npos)
      << run.err;
  // The add-in's own record of the list it read from the store.
  EXPECT_NE(readFile(home / "product.log").find("read realtime flow inc, jsonData: " + raw), std::string::npos);
}

TEST(HostPublishBound, AListIsReadUpToTheStoresBoundAndNoFurther) {
  TemporaryFolder top;
  // An empty list padded to exactly the bound is published; one byte more
  // is refused before anything is held.
  const fs::path atBound = top.path() / "at-bound.json";
  ymtest::writeText(atBound, "[" + std::string(kStoreBound - 2, ' ') + "]");
  const fs::path overBound = top.path() / "over-bound.json";
  ymtest::writeText(overBound, "");
  fs::resize_file(overBound, kStoreBound + 1);
  const fs::path home = top.path() / "home";
  fs::create_directories(home);

  HostRun run = runHost({"publish", "--home", home.u8string(), atBound.u8string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = runHost({"publish", "--home", home.u8string(), overBound.u8string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(overBound.u8string() + ": the list holds more than 10485760 bytes"), std::string::npos)
      << run.err;
  run = runHost({"publish", "--home", home.u8string(), top.path().u8string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(top.path().u8string() + ": not a regular file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the list is read from a file"), std::string::npos) << run.err;
}

}  // namespace
