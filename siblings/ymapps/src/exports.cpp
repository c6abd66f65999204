// The library's exports: the product's three getters and the control API.
#include <atomic>
#include <optional>
#include <string>
#include <vector>
#include <type_traits>

#include "app_catalog.h"
#include "geo_table.h"
#include "silence.h"
#include "system_sources.h"
#include "ymapps_control.h"

using ym::siblings::YmAppCatalog;
using ym::siblings::YmGeoTable;
using ym::siblings::YmIPGeoLocation;
using ym::siblings::YmLocalAppInfo;

namespace {
// These switches act in the getters alone: a pointer handed out earlier keeps working after its
// switch goes to 0.
std::atomic<bool> appCenterAvailable{true};
std::atomic<bool> appCenterExAvailable{true};
std::atomic<bool> ipGeoAvailable{true};

std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }
}  // namespace

extern "C" {

ymapps::LocalAppCenter* GetLocalAppCenter() {
  return appCenterAvailable.load() ? static_cast<ymapps::LocalAppCenter*>(&YmAppCatalog::instance()) : nullptr;
}

ymapps::LocalAppCenterEx* GetLocalAppCenterEx() {
  // The cast picks the LocalAppCenterEx base inside the one catalogue object, so both getters lead
  // to the same applications.
  return appCenterExAvailable.load() ? static_cast<ymapps::LocalAppCenterEx*>(&YmAppCatalog::instance())
                                     : nullptr;
}

ipgeo::IYmIPGeo* GetIPGeo() {
  if (!ipGeoAvailable.load()) return nullptr;
  // Once started, the system service takes precedence and the scripted table is no longer
  // returned; its entries stay but go unasked through this getter.
  if (ipgeo::IYmIPGeo* system = ym::siblings::systemGeo()) return system;
  return &YmGeoTable::instance();
}

int32_t ymapps_ctl_addApp(const char* appId, const char* name, const char* installLocation,
                          const char* const* dataLocations, int32_t dataLocationCount) {
  if (!appId) return 0;
  std::vector<std::string> locations;
  // Null entries are skipped, so {"a", null, "b"} with a count of 3 stores two locations. A null
  // array or a count of 0 or less stores none.
  for (int32_t i = 0; dataLocations && i < dataLocationCount; ++i) {
    if (dataLocations[i]) locations.emplace_back(dataLocations[i]);
  }
  // Null stays an absent optional, which the record reports as null; an empty string is kept as an
  // empty text.
  std::optional<std::string> install;
  if (installLocation) install = installLocation;
  YmAppCatalog::instance().add(new YmLocalAppInfo(appId, textOrEmpty(name), std::move(install), std::move(locations)));
  return 1;
}

// The null test comes first because remove takes a std::string, which cannot be built from null.
int32_t ymapps_ctl_removeApp(const char* appId) { return appId && YmAppCatalog::instance().remove(appId) ? 1 : 0; }

void ymapps_ctl_clearApps() { YmAppCatalog::instance().clear(); }

void ymapps_ctl_setBareRecordsForUnknownApps(int32_t on) { YmAppCatalog::instance().setBareRecordsForUnknown(on != 0); }

// A null prefix becomes the empty one, which matches every address text and so acts as the
// fallback when no longer prefix fits.
int32_t ymapps_ctl_addGeo(const char* addressPrefix, int32_t isPublic, const char* country, const char* region) {
  YmGeoTable::instance().add(textOrEmpty(addressPrefix), isPublic != 0, textOrEmpty(country), textOrEmpty(region));
  return 1;
}

void ymapps_ctl_clearGeo() { YmGeoTable::instance().clear(); }

void ymapps_ctl_setLocalAppCenterAvailable(int32_t available) { appCenterAvailable.store(available != 0); }
void ymapps_ctl_setLocalAppCenterExAvailable(int32_t available) { appCenterExAvailable.store(available != 0); }
void ymapps_ctl_setIPGeoAvailable(int32_t available) { ipGeoAvailable.store(available != 0); }
// silentAt compares for equality, so depths other than 1 and 2 leave everything answering.
void ymapps_ctl_setSilent(int32_t depth) { ym::siblings::silenceDepth().store(depth); }

int32_t ymapps_ctl_liveAppInfos() { return YmLocalAppInfo::live(); }
int32_t ymapps_ctl_liveGeoLocations() { return YmIPGeoLocation::live(); }
// Counts lookups in the scripted table only; those answered by the system service are not
// included.
int32_t ymapps_ctl_geoLookupCount() { return YmGeoTable::instance().lookupCount(); }
int32_t ymapps_ctl_findAppCount() { return YmAppCatalog::instance().findCount(); }

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&GetLocalAppCenter), YmGetLocalAppCenterFn>);
static_assert(std::is_same_v<decltype(&GetLocalAppCenterEx), YmGetLocalAppCenterExFn>);
static_assert(std::is_same_v<decltype(&GetIPGeo), YmGetIPGeoFn>);
