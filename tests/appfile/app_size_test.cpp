// getAppSize for applications of the centre stand-in: install and data
// folders, the "%appdata%" placeholder and every log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "agg_scene.h"
#include "appFile/ym_app_file_buz.h"
#include "tree.h"
#include "ym/platform/env.h"
#include "ym/platform/env_wrapper.h"
#include "ymapps_control.h"
#include "ymcore_control.h"

namespace ymtest {
namespace {

namespace fs = std::filesystem;
using ymnetflowaction::YmAppFileBuz;

const char* const kEditor = "com.example.editor";

struct Sizes {
  uint64_t app = 0, data = 0, files = 0;
  bool operator==(const Sizes& o) const { return app == o.app && data == o.data && files == o.files; }
};

void PrintTo(const Sizes& s, std::ostream* os) {
  *os << "{app " << s.app << ", data " << s.data << ", files " << s.files << "}";
}

// Answers the roaming application-data folder with one of the test's own,
// or asks the system when none is set.
class RoamingEnv final : public ym::os::EnvWrapper {
 public:
  // The base is given the environment in force before scoped_ installs this one, so target() does
  // not lead back to this object.
  RoamingEnv() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  ym::wstring roamingAppDataFolder() override { return folder ? *folder : target().roamingAppDataFolder(); }
  std::optional<ym::wstring> folder;

 private:
  // Declared after `folder`, so the override is removed before the value it reads is destroyed.
  ym::os::ScopedEnv scoped_;
};

class AppSizeTest : public AggScene {
 protected:
  void SetUp() override {
    // The base set-up comes first because the roaming folder is placed under home_.
    AggScene::SetUp();
    roaming_ = home_ / "roaming";
    setRoaming(roaming_);
  }
  // The roaming application-data folder the add-in is given.
  void setRoaming(const fs::path& folder) { roamingEnv_.folder = wide(folder); }

  // `install` may be null for an application without an install location. The pointers in
  // `locations` refer to the strings in `data`, which stay alive throughout the call.
  static void addApp(const char* install, const std::vector<std::string>& data) {
    std::vector<const char*> locations;
    for (const auto& d : data) locations.push_back(d.c_str());
    ASSERT_EQ(ymapps_ctl_addApp(kEditor, "Editor", install, locations.data(), static_cast<int32_t>(locations.size())),
              1);
  }
  // getAppSize takes its outputs by reference. `start` presets them, so a test can tell an output
  // left alone from one set to 0.
  static Sizes measure(const std::string& appId, Sizes start = {}) {
    YmAppFileBuz::instance().getAppSize(appId, start.app, start.data, start.files);
    return start;
  }

  // Being a member, it is in force from the fixture's construction, before SetUp runs, until its
  // destruction.
  RoamingEnv roamingEnv_;
  fs::path roaming_;
};

TEST_F(AppSizeTest, MeasuresTheInstallAndEveryDataFolderAndLogsEachStep) {
  const fs::path install = home_ / "Program" / "Editor";
  writeFile(install / "editor.bin", 100);
  writeFile(install / "lib" / "core.bin", 200);
  writeFile(home_ / "data" / "cache", 50);
  writeFile(roaming_ / "Editor" / "settings", 7);
  const std::string data = (home_ / "data").u8string();
  addApp(install.u8string().c_str(), {data, "%appdata%" + separator() + "Editor"});
  // Taken after addApp, so that a difference at the end can only come from a reference getAppSize
  // kept.
  const int32_t liveRecords = ymapps_ctl_liveAppInfos();

  // The install folder gives 100 + 200 = 300, the data folders 50 + 7 = 57, and the two together
  // hold four files.
  EXPECT_EQ(measure(kEditor), (Sizes{300, 57, 4}));

  EXPECT_EQ(messagesStartingWith("appFileBuz"),
            (std::vector<std::string>{
                "appFileBuz, getAppSize, appId com.example.editor \n",
                "appFileBuz, getAppSize, instPath: " + install.u8string() + " \n",
                "appFileBuz, getAppSize, data location path: " + data + " \n",
                "appFileBuz, getAppSize, data location path: " + roaming_.u8string() + separator() + "Editor \n",
                "appFileBuz, getAppSize, end, appName: Editor , appSize: 300 , dataSize: 57 , fileCount: 4 \n",
            }));
  for (const LogRecord& r : recentLog()) {
    // rfind with position 0 looks for the prefix at the very start of the message only.
    if (r.message.rfind("appFileBuz", 0) == 0) {
      EXPECT_EQ(r.level, 2) << r.message;
    }
  }
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), liveRecords);  // its reference was given back
}

TEST_F(AppSizeTest, WithoutAnInstallLocationOnlyTheDataFoldersCount) {
  writeFile(home_ / "d1" / "a", 5);
  writeFile(home_ / "d2" / "b" / "c", 6);
  addApp(nullptr, {(home_ / "d1").u8string(), (home_ / "d2").u8string()});

  EXPECT_EQ(measure(kEditor), (Sizes{0, 11, 2}));
  EXPECT_EQ(levelOf("appFileBuz, getAppSize, install location is nil \n"), 4);
  EXPECT_EQ(countMessage("appFileBuz, getAppSize, end, appName: Editor , appSize: 0 , dataSize: 11 , fileCount: 2 \n"),
            1u);
}

TEST_F(AppSizeTest, AnApplicationTheCentreDoesNotKnowLeavesTheOutputsAlone) {
  // Distinct non-zero presets would reveal an output that was reset or overwritten before the
  // lookup failed.
  EXPECT_EQ(measure("com.example.unknown", Sizes{1, 2, 3}), (Sizes{1, 2, 3}));
  EXPECT_EQ(messagesStartingWith("appFileBuz"),
            (std::vector<std::string>{"appFileBuz, getAppSize, appId com.example.unknown \n",
                                      "appFileBuz, getAppSize, spAppInfo is nil \n"}));
  EXPECT_EQ(levelOf("appFileBuz, getAppSize, spAppInfo is nil \n"), 4);
}

TEST_F(AppSizeTest, OnlyTheFirstLowerCasePlaceholderBecomesTheRoamingFolder) {
  const std::string sep = separator();
  const std::string roaming = roaming_.u8string();
  struct Case {
    std::string location;
    std::string path;
  };
  // The match is case-sensitive, replaces one occurrence and may sit anywhere in the location, as
  // "pre%appdata%" shows.
  const Case cases[] = {
      {"%appdata%" + sep + "Editor", roaming + sep + "Editor"},
      {"%APPDATA%" + sep + "Editor", "%APPDATA%" + sep + "Editor"},
      {"%AppData%" + sep + "Editor", "%AppData%" + sep + "Editor"},
      {"%appdata%" + sep + "a" + sep + "%appdata%", roaming + sep + "a" + sep + "%appdata%"},
      {"pre%appdata%", "pre" + roaming},
  };
  for (const Case& c : cases) {
    // Each pass starts with an empty log, so a count of 1 belongs to the current location.
    ymcore_ctl_clear_log();
    addApp(nullptr, {c.location});
    // The folders need not exist, since the logged path is what gets checked.
    measure(kEditor);
    EXPECT_EQ(countMessage("appFileBuz, getAppSize, data location path: " + c.path + " \n"), 1u) << c.location;
  }
}

// Without a folder of the test's own the placeholder is the folder the
// system gives the account (on POSIX moved into the test's home through its
// variable; on Windows the account's own, where the data goes into a fresh
// folder of the test's making).
TEST_F(AppSizeTest, ThePlaceholderIsTheSystemsRoamingFolder) {
  const ym::wstring variable(ym::os::roamingFolderVariable());
  ym::wstring saved;
  // Remembers whether the variable was set at all, so that an unset one is unset again afterwards
  // and not left empty.
  const bool hadVariable = !variable.empty() && ym::os::env().variable(variable, saved);
  if (!variable.empty()) {
    ASSERT_TRUE(ym::os::env().setVariable(variable, wide(home_ / "system-roaming")));
  }
  // From here on RoamingEnv passes the question on to the system. This has to come before the
  // folder is read on the next line.
  roamingEnv_.folder.reset();
  const std::string system = ym::os::toUtf8(ym::os::env().roamingAppDataFolder());
  ASSERT_FALSE(system.empty()) << "error " << ym::os::env().lastError();
  std::random_device random;
  // The random name keeps the test's files apart from whatever else lies in the account's folder.
  const std::string mine = "ym-appsize-" + std::to_string(random()) + "-" + std::to_string(random());
  const fs::path folder = fs::u8path(system) / mine;
  writeFile(folder / "Editor" / "settings", 7);
  writeFile(folder / "Editor" / "cache" / "a", 5);
  addApp(nullptr, {"%appdata%" + separator() + mine + separator() + "Editor"});

  const Sizes sizes = measure(kEditor);
  const size_t logged =
      countMessage("appFileBuz, getAppSize, data location path: " + system + separator() + mine + separator() +
                   "Editor \n");
  std::error_code ec;
  // The overload with an error code does not throw on a failed removal, so the variable below is
  // still restored.
  fs::remove_all(folder, ec);
  if (!variable.empty()) {
    hadVariable ? ym::os::env().setVariable(variable, saved) : ym::os::env().unsetVariable(variable);
  }
  // The two files hold 7 + 5 = 12 bytes, all counted as data because no install location was
  // given.
  EXPECT_EQ(sizes, (Sizes{0, 12, 2}));
  EXPECT_EQ(logged, 1u);
}

TEST_F(AppSizeTest, ARoamingFolderTooLongForItsBufferIsLeftOut) {
  // Three names of 100 characters make the path longer than 300 characters. The placeholder then
  // becomes nothing, leaving just the separator and "Editor".
  const fs::path deep = home_ / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
  setRoaming(deep);
  addApp(nullptr, {"%appdata%" + separator() + "Editor"});
  measure(kEditor);
  EXPECT_EQ(countMessage("appFileBuz, getAppSize, data location path: " + separator() + "Editor \n"), 1u);
}

}  // namespace
}  // namespace ymtest
