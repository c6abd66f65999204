#include <gtest/gtest.h>

#include <string>

#include "ymapps_control.h"

namespace {

TEST(IPGeo, TheLongestMatchingPrefixAnswers) {
  ymapps_ctl_clearGeo();
  const int32_t lookupsBefore = ymapps_ctl_geoLookupCount();
  ymapps_ctl_addGeo("10.", 0, "", "");
  // The shorter prefix is added before the longer one it covers, so a lookup that stopped at the
  // first match would answer California for 8.8.4.4. Both prefixes match that address, and
  // "8.8.4." wins by length.
  ymapps_ctl_addGeo("8.8.", 1, "US", "California");
  ymapps_ctl_addGeo("8.8.4.", 1, "US", "New York");
  ymapps_ctl_addGeo("2001:db8:", 1, "DE", "Berlin");
  struct Case {
    const char* address;
    bool found;
    int32_t isPublic;
    const char* country;
    const char* region;
  };
  const Case cases[] = {
      {"8.8.4.4", true, 1, "US", "New York"},
      {"8.8.8.8", true, 1, "US", "California"},
      {"10.1.2.3", true, 0, "", ""},
      {"2001:db8::1", true, 1, "DE", "Berlin"},
      {"1.1.1.1", false, 0, nullptr, nullptr},
      {"8.8", false, 0, nullptr, nullptr},  // shorter than every prefix
      {"", false, 0, nullptr, nullptr},
  };
  ipgeo::IYmIPGeo* geo = GetIPGeo();
  ASSERT_NE(geo, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ipgeo::IPGeoLocation* location = geo->lookup(c.address, 0);
    ASSERT_EQ(location != nullptr, c.found);
    if (!location) continue;
    // The caller takes a reference while it reads, and the release below ends the location. The
    // live count of 0 after the loop depends on that pair.
    location->addRef();
    EXPECT_EQ(location->isPublic(), c.isPublic);
    EXPECT_STREQ(location->country(), c.country);
    EXPECT_STREQ(location->region(), c.region);
    location->release();
  }
  EXPECT_EQ(geo->lookup(nullptr, 0), nullptr);
  // Seven table rows and the null lookup make 8, so lookups that find nothing are counted too.
  EXPECT_EQ(ymapps_ctl_geoLookupCount() - lookupsBefore, 8);
  EXPECT_EQ(ymapps_ctl_liveGeoLocations(), 0);

  ymapps_ctl_addGeo("", 1, "ZZ", "anywhere");  // an empty prefix matches all
  ipgeo::IPGeoLocation* fallback = geo->lookup("1.1.1.1", 0);
  ASSERT_NE(fallback, nullptr);
  EXPECT_STREQ(fallback->country(), "ZZ");
  fallback->release();  // never referenced: release alone ends it
  EXPECT_EQ(ymapps_ctl_liveGeoLocations(), 0);
  ymapps_ctl_clearGeo();
  EXPECT_EQ(geo->lookup("8.8.8.8", 0), nullptr);
}

TEST(LocalAppCenter, ExportsCanBeSwitchedOff) {
  struct Switch {
    void (*set)(int32_t);
    bool (*present)();
  };
  // Captureless lambdas convert to plain function pointers, which lets the table pair each switch
  // with its getter.
  const Switch switches[] = {
      {ymapps_ctl_setLocalAppCenterAvailable, [] { return GetLocalAppCenter() != nullptr; }},
      {ymapps_ctl_setLocalAppCenterExAvailable, [] { return GetLocalAppCenterEx() != nullptr; }},
      {ymapps_ctl_setIPGeoAvailable, [] { return GetIPGeo() != nullptr; }},
  };
  for (const Switch& s : switches) {
    EXPECT_TRUE(s.present());
    s.set(0);
    EXPECT_FALSE(s.present());
    // The switch is turned on again because other tests call the same getters and need a non-null
    // answer.
    s.set(1);
    EXPECT_TRUE(s.present());
  }
}

TEST(LocalAppCenter, RecordsAreListedFoundAndOutliveTheirRemoval) {
  ymapps_ctl_clearApps();
  const int32_t findsBefore = ymapps_ctl_findAppCount();
  // The null in the middle is deliberate: three entries are passed, two are kept, and
  // "C:\\ChatCache" moves from index 2 to index 1.
  const char* data[] = {"%appdata%\\Chat", nullptr, "C:\\ChatCache"};
  ASSERT_EQ(ymapps_ctl_addApp("app.chat", "Chat", "C:\\Program Files\\Chat", data, 3), 1);
  ASSERT_EQ(ymapps_ctl_addApp("app.portable", nullptr, nullptr, nullptr, 0), 1);
  // A record without an id is refused with 0 and leaves no object behind, so the live count stays
  // at 2.
  EXPECT_EQ(ymapps_ctl_addApp(nullptr, "x", nullptr, nullptr, 0), 0);
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 2);

  ymapps::LocalAppList* list = GetLocalAppCenterEx()->installedApps();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_STREQ(list->item(0)->id(), "app.chat");
  EXPECT_EQ(list->item(2), nullptr);
  EXPECT_EQ(list->item(-1), nullptr);

  // No reference is taken on this one, and the live count still reaches 0 at the end, so findApp
  // leaves the caller nothing to release.
  ymapps::LocalAppInfo* portable = GetLocalAppCenterEx()->findApp("app.portable");
  ASSERT_NE(portable, nullptr);
  EXPECT_STREQ(portable->name(), "");
  EXPECT_EQ(portable->installLocation(), nullptr);
  EXPECT_EQ(portable->dataLocationCount(), 0);

  ymapps::LocalAppInfo* chat = GetLocalAppCenter()->findApp("app.chat");
  ASSERT_NE(chat, nullptr);
  // This reference keeps the record alive past ymapps_ctl_removeApp, so its id can still be read
  // afterwards.
  chat->addRef();
  EXPECT_STREQ(chat->name(), "Chat");
  EXPECT_STREQ(chat->installLocation(), "C:\\Program Files\\Chat");
  ASSERT_EQ(chat->dataLocationCount(), 2);  // the null entry was skipped
  EXPECT_STREQ(chat->dataLocation(1), "C:\\ChatCache");
  EXPECT_EQ(chat->dataLocation(2), nullptr);
  EXPECT_EQ(GetLocalAppCenter()->findApp("app.unknown"), nullptr);
  EXPECT_EQ(GetLocalAppCenter()->findApp(nullptr), nullptr);
  // Two hits, the unknown id and the null id make 4; calls through both centre getters feed the
  // same counter.
  EXPECT_EQ(ymapps_ctl_findAppCount() - findsBefore, 4);

  EXPECT_EQ(ymapps_ctl_removeApp("app.chat"), 1);
  EXPECT_EQ(ymapps_ctl_removeApp("app.chat"), 0);
  // The list obtained before the removal shows the new count, so it is a live view and no
  // snapshot.
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 2);  // the caller still holds chat
  EXPECT_STREQ(chat->id(), "app.chat");
  chat->release();
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 1);
  ymapps_ctl_clearApps();
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 0);
}

TEST(LocalAppCenter, AddingTheSameIdReplacesTheRecord) {
  ymapps_ctl_clearApps();
  ymapps_ctl_addApp("app.a", "first", nullptr, nullptr, 0);
  ymapps_ctl_addApp("app.a", "second", nullptr, nullptr, 0);
  EXPECT_EQ(GetLocalAppCenterEx()->installedApps()->count(), 1);
  EXPECT_STREQ(GetLocalAppCenterEx()->findApp("app.a")->name(), "second");
  // One live record means the replaced one was destroyed and not merely hidden.
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 1);
}

TEST(LocalAppCenter, BareRecordsNameUnlistedIdsOnlyWhenAsked) {
  ymapps_ctl_clearApps();
  ymapps_ctl_addApp("app.listed", "Listed", "C:\\Listed", nullptr, 0);
  EXPECT_EQ(GetLocalAppCenter()->findApp("python3.11.desktop"), nullptr);
  ymapps_ctl_setBareRecordsForUnknownApps(1);
  ymapps::LocalAppInfo* bare = GetLocalAppCenter()->findApp("python3.11.desktop");
  ASSERT_NE(bare, nullptr);
  EXPECT_STREQ(bare->id(), "python3.11.desktop");
  EXPECT_STREQ(bare->name(), "");
  EXPECT_EQ(bare->installLocation(), nullptr);
  EXPECT_EQ(bare->dataLocationCount(), 0);
  // One record per id, never listed as installed; a listed id keeps its own.
  EXPECT_EQ(GetLocalAppCenterEx()->findApp("python3.11.desktop"), bare);
  EXPECT_EQ(GetLocalAppCenterEx()->installedApps()->count(), 1);
  EXPECT_STREQ(GetLocalAppCenter()->findApp("app.listed")->name(), "Listed");
  EXPECT_EQ(GetLocalAppCenter()->findApp(nullptr), nullptr);
  // Listing the id later names it.
  ymapps_ctl_addApp("python3.11.desktop", "Python", nullptr, nullptr, 0);
  EXPECT_STREQ(GetLocalAppCenter()->findApp("python3.11.desktop")->name(), "Python");
  ymapps_ctl_setBareRecordsForUnknownApps(0);
  EXPECT_EQ(GetLocalAppCenter()->findApp("app.other"), nullptr);
  ymapps_ctl_clearApps();
  EXPECT_EQ(ymapps_ctl_liveAppInfos(), 0);
}

}  // namespace
