// The application centre and the IP geolocation, built from the frozen
// table alone: two known applications, one of them installed with folders
// the test made, and every address located in one country.
#include <string>

#include "frozen/ymapps.h"
#include "journal.h"

namespace {

struct App {
  std::string id;
  std::string name;
  std::string install;
  std::string data;
};

std::mutex appsMutex;
App apps[2] = {{"app.one", "App One", "", ""}, {"app.two", "App Two", "", ""}};

const App* appById(const char* id) {
  for (const App& app : apps) {
    if (id && app.id == id) return &app;
  }
  return nullptr;
}

class Info final : public abi::Counted<ymapps::LocalAppInfo> {
 public:
  Info(const App& app, bool perCall) : Counted(perCall), app_(app) {}
  const char* id() override {
    abi::record("LocalAppInfo.id");
    return app_.id.c_str();
  }
  ABI_UNUSED("LocalAppInfo", unused3)
  ABI_UNUSED("LocalAppInfo", unused4)
  const char* name() override {
    abi::record("LocalAppInfo.name");
    return app_.name.c_str();
  }
  ABI_UNUSED("LocalAppInfo", unused6)
  const char* installLocation() override {
    abi::record("LocalAppInfo.installLocation");
    return app_.install.empty() ? nullptr : app_.install.c_str();
  }
  ABI_UNUSED("LocalAppInfo", unused8)
  ABI_UNUSED("LocalAppInfo", unused9)
  ABI_UNUSED("LocalAppInfo", unused10)
  ABI_UNUSED("LocalAppInfo", unused11)
  int32_t dataLocationCount() override {
    abi::record("LocalAppInfo.dataLocationCount");
    return app_.data.empty() ? 0 : 1;
  }
  const char* dataLocation(int32_t index) override {
    abi::record("LocalAppInfo.dataLocation(" + std::to_string(index) + ")");
    return index == 0 && !app_.data.empty() ? app_.data.c_str() : nullptr;
  }

 private:
  const App& app_;
};

// The installed application's borrowed record, and the borrowed list of it.
Info& installedRecord() {
  static Info* info = [] {
    auto* i = new Info(apps[0], false);
    i->addRef();  // the centre's own reference: borrowers never end it
    return i;
  }();
  return *info;
}

class List final : public ymapps::LocalAppList {
 public:
  ABI_UNUSED("LocalAppList", unused0)
  ABI_UNUSED("LocalAppList", unused1)
  int32_t count() override {
    abi::record("LocalAppList.count");
    return 1;
  }
  ymapps::LocalAppInfo* item(int32_t index) override {
    abi::record("LocalAppList.item(" + std::to_string(index) + ")");
    return index == 0 ? &installedRecord() : nullptr;
  }
};

class Centre final : public ymapps::LocalAppCenter {
 public:
  ABI_UNUSED("LocalAppCenter", unused0)
  ABI_UNUSED("LocalAppCenter", unused1)
  ABI_UNUSED("LocalAppCenter", unused2)
  ABI_UNUSED("LocalAppCenter", unused3)
  ymapps::LocalAppInfo* findApp(const char* appId) override {
    abi::record(std::string("LocalAppCenter.findApp(") + (appId ? appId : "null") + ")");
    std::lock_guard<std::mutex> hold(appsMutex);
    const App* app = appById(appId);
    return app ? new Info(*app, true) : nullptr;
  }
};

class CentreEx final : public ymapps::LocalAppCenterEx {
 public:
  ymapps::LocalAppInfo* findApp(const char* appId) override {
    abi::record(std::string("LocalAppCenterEx.findApp(") + (appId ? appId : "null") + ")");
    return appId && apps[0].id == appId ? &installedRecord() : nullptr;
  }
  ymapps::LocalAppList* installedApps() override {
    abi::record("LocalAppCenterEx.installedApps");
    static List list;
    return &list;
  }
};

class Location final : public abi::Counted<ipgeo::IPGeoLocation> {
 public:
  ABI_UNUSED("IPGeoLocation", unused2)
  int32_t isPublic() override {
    abi::record("IPGeoLocation.isPublic");
    return 1;
  }
  ABI_UNUSED("IPGeoLocation", unused4)
  ABI_UNUSED("IPGeoLocation", unused5)
  const char* region() override {
    abi::record("IPGeoLocation.region");
    return "Upper Valley";
  }
  const char* country() override {
    abi::record("IPGeoLocation.country");
    return "Ruritania";
  }
};

class Geo final : public ipgeo::IYmIPGeo {
 public:
  ipgeo::IPGeoLocation* lookup(const char* address, int32_t flags) override {
    abi::record(std::string("IYmIPGeo.lookup(") + (address ? address : "null") + "," + std::to_string(flags) + ")");
    return new Location();
  }
};

}  // namespace

extern "C" {

YM_EXPORT ymapps::LocalAppCenter* GetLocalAppCenter() {
  static Centre centre;
  return &centre;
}

YM_EXPORT ymapps::LocalAppCenterEx* GetLocalAppCenterEx() {
  static CentreEx centre;
  return &centre;
}

YM_EXPORT ipgeo::IYmIPGeo* GetIPGeo() {
  static Geo geo;
  return &geo;
}

// The installed application's folders (UTF-8 paths of this OS).
YM_EXPORT void abi_ymapps_set_folders(const char* install, const char* data) {
  std::lock_guard<std::mutex> hold(appsMutex);
  apps[0].install = install;
  apps[0].data = data;
}

}  // extern "C"

ABI_JOURNAL_EXPORTS
