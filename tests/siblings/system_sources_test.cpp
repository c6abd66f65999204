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

struct Located {
  bool isPublic = false;
  std::string country;
};

std::optional<Located> locate(const char* address) {
  ipgeo::IPGeoLocation* found = GetIPGeo()->lookup(address, 0);
  if (!found) return std::nullopt;
  found->addRef();
  Located out{found->isPublic() != 0, found->country() ? found->country() : ""};
  found->release();
  return out;
}

class SystemGeo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GEO_DATABASE)) GTEST_SKIP() << GEO_DATABASE << " missing: run scripts/setup.sh";
    char whyNot[256] = {};
    ASSERT_EQ(ymapps_ctl_useSystemGeo(GEO_DATABASE, "/usr/share/iso-codes", whyNot, sizeof whyNot), 1) << whyNot;
  }
};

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
  fs::create_directories(data / "applications" / "tools");
  fs::create_directories(config / "netflow-probe");
  std::ofstream(data / "applications" / "tools" / "netflow-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Netflow Probe\nExec=\"/usr/bin/true\" --flag %U\n"
      << "[Desktop Action other]\nExec=/usr/bin/false\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
  EXPECT_EQ(ymapps_ctl_useSystemApps(), 1);

  char id[512];
  ymapps_ctl_noteExecutable("/usr/bin/true", id, sizeof id);
  EXPECT_STREQ(id, "tools-netflow-probe.desktop");
  ymapps::LocalAppInfo* app = GetLocalAppCenterEx()->findApp(id);
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "Netflow Probe");
  EXPECT_STREQ(app->installLocation(), "/usr/bin");
  ASSERT_EQ(app->dataLocationCount(), 1);
  EXPECT_STREQ(app->dataLocation(0), "%appdata%/netflow-probe");

  ymapps_ctl_noteExecutable("/usr/bin/false", id, sizeof id);
  EXPECT_STREQ(id, "/usr/bin/false");
  app = GetLocalAppCenterEx()->findApp("/usr/bin/false");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "false");
  EXPECT_EQ(ymapps_ctl_noteExecutable(nullptr, id, sizeof id), 0);
}

}  // namespace
