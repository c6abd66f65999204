// The application centre's system sources: desktop entries and executables
// as applications, the packaged country database with Chinese names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fresh_folder.h"
#include "ymapps_control.h"

namespace {

namespace fs = std::filesystem;

// A copy of the answer's values, which stays usable after the lookup's object is released.
struct Located {
  bool isPublic = false;
  std::string country;
};

// Gives nullopt when the lookup has no answer, and an empty country when there is an answer
// without one. Callers can so tell an unknown address from a known one that is not public.
std::optional<Located> locate(const char* address) {
  ipgeo::IPGeoLocation* found = GetIPGeo()->lookup(address, 0);
  if (!found) return std::nullopt;
  found->addRef();
  Located out{found->isPublic() != 0, found->country() ? found->country() : ""};
  found->release();
  return out;
}

// Switches the lookup to the packaged database before each test. A missing database skips the
// test, while one that is there but fails to load fails it with the reason from whyNot.
class SystemGeo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GEO_DATABASE)) GTEST_SKIP() << GEO_DATABASE << " missing: run scripts/setup.sh";
    char whyNot[256] = {};
    ASSERT_EQ(ymapps_ctl_useSystemGeo(GEO_DATABASE, "/usr/share/iso-codes", whyNot, sizeof whyNot), 1) << whyNot;
  }
};

// Documentation, private, link-local, shared, multicast, unique-local and loopback ranges, plus a
// documentation address in IPv4-mapped form. Each must still get an answer, only one marked as not
// public.
TEST_F(SystemGeo, ReservedRangesAreNotPublic) {
  for (const char* address : {"198.51.100.7", "203.0.113.200", "192.0.2.1", "2001:db8::5", "2001:db8:1::1", "10.1.2.3",
                              "172.16.0.1", "192.168.1.1", "169.254.10.1", "100.64.0.1", "224.0.0.251", "fe80::1",
                              "fd00::1", "::1", "::ffff:198.51.100.9"}) {
    const auto found = locate(address);
    ASSERT_TRUE(found) << address;
    EXPECT_FALSE(found->isPublic) << address;
  }
}

TEST_F(SystemGeo, PublicAddressesAnswerTheirCountryInChinese) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0.1.1", "中国"}, {"1.0.16.1", "日本"}, {"8.8.8.8", "美国"}, {"2400:cb00::1", "美国"}};
  for (const auto& [address, country] : cases) {
    const auto found = locate(address);
    ASSERT_TRUE(found) << address;
    EXPECT_TRUE(found->isPublic) << address;
    EXPECT_EQ(found->country, country) << address;
  }
}

TEST_F(SystemGeo, UnknownAddressesAndTextsAnswerNothing) {
  for (const char* address : {"4000::1", "240.0.0.1x", "not an address", ""}) EXPECT_FALSE(locate(address)) << address;
  EXPECT_EQ(GetIPGeo()->lookup(nullptr, 0), nullptr);
}

TEST(SystemApps, DesktopEntriesNameTheirExecutablesAndOtherExecutablesNameThemselves) {
  ymtest::TemporaryFolder home;
  const fs::path data = home.path() / "data", config = home.path() / "config";
  // The subfolder becomes part of the id: tools/netflow-probe.desktop is expected as
  // "tools-netflow-probe.desktop".
  fs::create_directories(data / "applications" / "tools");
  fs::create_directories(config / "netflow-probe");
  // The Exec line has quotes, an option and a field code around the path, and only /usr/bin/true
  // may be matched. The action group's /usr/bin/false must not be tied to this entry, which the
  // second half of the test checks.
  std::ofstream(data / "applications" / "tools" / "netflow-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Netflow Probe\nExec=\"/usr/bin/true\" --flag %U\n"
      << "[Desktop Action other]\nExec=/usr/bin/false\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Points at a folder that does not exist, so the machine's own desktop entries cannot change the
  // result.
  setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
  EXPECT_EQ(ymapps_ctl_useSystemApps(), 1);

  char id[512];
  ymapps_ctl_noteExecutable("/usr/bin/true", id, sizeof id);
  EXPECT_STREQ(id, "tools-netflow-probe.desktop");
  ymapps::LocalAppInfo* app = GetLocalAppCenterEx()->findApp(id);
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "Netflow Probe");
  EXPECT_EQ(app->installLocation(), nullptr) << "/usr/bin holds every program's files";
  ASSERT_EQ(app->dataLocationCount(), 1);
  // The folder made under XDG_CONFIG_HOME comes back relative to %appdata%, not as an absolute
  // path.
  EXPECT_STREQ(app->dataLocation(0), "%appdata%/netflow-probe");

  // No entry claims this program, so its full path serves as the id and its file name as the name.
  ymapps_ctl_noteExecutable("/usr/bin/false", id, sizeof id);
  EXPECT_STREQ(id, "/usr/bin/false");
  app = GetLocalAppCenterEx()->findApp("/usr/bin/false");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "false");
  EXPECT_EQ(app->installLocation(), nullptr);
  EXPECT_EQ(ymapps_ctl_noteExecutable(nullptr, id, sizeof id), 0);
}

// Where an application is installed: the folder of its own that its
// executable lies in, never one that unrelated programs share.
TEST(SystemApps, InstallLocationIsTheProgramsOwnFolderNeverASharedOne) {
  ymtest::TemporaryFolder root("ym-system-apps-");
  const fs::path shared = root.path() / "shared-bin", own = root.path() / "lib" / "viewer";
  fs::create_directories(shared);
  fs::create_directories(own);
  // Writes a small script and gives the owner all permissions, so that it counts as an executable
  // when looked up on PATH.
  auto program = [](const fs::path& file) {
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all);
  };
  program(own / "viewer-bin");
  program(shared / "standalone");
  // The entry below says only "viewer". Resolving it takes a search of PATH, which finds this
  // link, and then following the link to viewer-bin in the program's own folder.
  fs::create_symlink(own / "viewer-bin", shared / "viewer");
  // A folder of the search path is shared by whatever is installed there.
  setenv("PATH", (shared.string() + ":/usr/bin:/bin").c_str(), 1);
  const fs::path data = root.path() / "data";
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", (root.path() / "none").c_str(), 1);
  ASSERT_EQ(ymapps_ctl_useSystemApps(), 1);

  // One executable with the id and install folder expected for it; nullopt stands for a null
  // installLocation.
  struct Case {
    std::string executable;
    std::string id;
    std::optional<std::string> install;
  };
  // A trailing bin is dropped, so /opt/netflow-probe/bin/probe belongs to /opt/netflow-probe,
  // while /usr/lib/netflow-probe/probe keeps its direct folder. The standalone program gets no
  // install folder because its folder is on PATH, although nothing in its path looks like a system
  // folder. The test creates none of the netflow-probe files, so these answers must come from the
  // path alone.
  const Case cases[] = {
      // The desktop entry's program, reached through a link on PATH.
      {(shared / "viewer").string(), "viewer.desktop", own.string()},
      {(own / "viewer-bin").string(), "viewer.desktop", own.string()},
      {(shared / "standalone").string(), (shared / "standalone").string(), std::nullopt},
      {"/usr/bin/true", "/usr/bin/true", std::nullopt},
      {"/bin/sh", "/bin/sh", std::nullopt},
      {"/usr/sbin/netflow-probe-gone", "/usr/sbin/netflow-probe-gone", std::nullopt},
      {"/usr/local/bin/netflow-probe-gone", "/usr/local/bin/netflow-probe-gone", std::nullopt},
      {"/opt/netflow-probe/bin/probe", "/opt/netflow-probe/bin/probe", "/opt/netflow-probe"},
      {"/usr/lib/netflow-probe/probe", "/usr/lib/netflow-probe/probe", "/usr/lib/netflow-probe"},
  };
  for (const Case& c : cases) {
    char id[512];
    ymapps_ctl_noteExecutable(c.executable.c_str(), id, sizeof id);
    EXPECT_EQ(id, c.id) << c.executable;
    ymapps::LocalAppInfo* app = GetLocalAppCenterEx()->findApp(id);
    ASSERT_NE(app, nullptr) << c.executable;
    const char* install = app->installLocation();
    // A null location becomes nullopt first, since a std::string cannot be built from null.
    EXPECT_EQ(install ? std::optional<std::string>(install) : std::nullopt, c.install) << c.executable;
  }
}

// Only the recorded folder holds an entry, and the environment never names it, so finding the
// entry shows that the list passed in was used.
TEST(SystemApps, DesktopEntriesComeFromTheFoldersNamed) {
  ymtest::TemporaryFolder root("ym-system-apps-");
  const fs::path recorded = root.path() / "recorded", current = root.path() / "current";
  fs::create_directories(recorded / "applications");
  fs::create_directories(current / "applications");
  std::ofstream(recorded / "applications" / "probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorded Probe\nExec=/usr/bin/true\n";
  setenv("XDG_DATA_HOME", current.c_str(), 1);
  setenv("XDG_DATA_DIRS", (root.path() / "a").string().append(":").append((root.path() / "b").string()).c_str(), 1);
  char folders[1024];
  // The data home comes first, then the XDG_DATA_DIRS folders in their order, each ended by a
  // newline. Folders a and b are listed although they were never created.
  const int32_t length = ymapps_ctl_systemAppFolders(folders, sizeof folders);
  EXPECT_EQ(std::string(folders),
            current.string() + "\n" + (root.path() / "a").string() + "\n" + (root.path() / "b").string() + "\n");
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(length, static_cast<int32_t>(std::string(folders).size()));
  // None of the environment's folders holds an entry, hence 0.
  EXPECT_EQ(ymapps_ctl_useSystemApps(), 0);
  // Keeps the text alive for as long as the array below points into it.
  const std::string named = recorded.string();
  // The null and the empty string must be passed over without spoiling the one real folder.
  const char* from[] = {named.c_str(), nullptr, ""};
  EXPECT_EQ(ymapps_ctl_useSystemAppsFrom(from, 3), 1);
  ymapps::LocalAppInfo* app = GetLocalAppCenterEx()->findApp("probe.desktop");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "Recorded Probe");
}

}  // namespace
