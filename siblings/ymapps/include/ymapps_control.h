// Control API of the application-centre stand-in (libymapps / ymapps.dll):
// the installed applications, the geolocation table and switches.
//
// Records are counted. The centre holds one reference on every application
// it lists; removing an application drops that reference only, so a record
// a caller still holds stays valid (a record found but not yet referenced
// when another thread removes it is not protected). Each geolocation lookup
// creates a new record that its caller ends with release. Texts are
// NUL-terminated UTF-8.
#pragma once

#include <cstdint>

#include "ym/platform/export.h"
#include "ymapps/ymapps.h"

extern "C" {

// The product's exports; null while switched off.
YM_EXPORT ymapps::LocalAppCenter* GetLocalAppCenter();
YM_EXPORT ymapps::LocalAppCenterEx* GetLocalAppCenterEx();
YM_EXPORT ipgeo::IYmIPGeo* GetIPGeo();

// Adds an application, or replaces the one with the same id. A null name
// counts as empty; a null installLocation stays null; null entries of
// dataLocations are skipped. 0 when appId is null.
YM_EXPORT int32_t ymapps_ctl_addApp(const char* appId, const char* name, const char* installLocation,
                                    const char* const* dataLocations, int32_t dataLocationCount);
YM_EXPORT int32_t ymapps_ctl_removeApp(const char* appId);
// Removes every application, bare records (below) included.
YM_EXPORT void ymapps_ctl_clearApps();
// Nonzero: findApp answers an id the centre does not list with a bare
// record of that id (an empty name, no install or data location), made
// once per id and never listed by installedApps. For readers that must show
// every application with rows, under its id when nothing else names it.
YM_EXPORT void ymapps_ctl_setBareRecordsForUnknownApps(int32_t on);

// Adds a geolocation entry: lookup answers an address with the entry whose
// prefix is the longest one the address text starts with (an empty prefix
// matches every address). An entry with the same prefix is replaced.
YM_EXPORT int32_t ymapps_ctl_addGeo(const char* addressPrefix, int32_t isPublic, const char* country,
                                    const char* region);
YM_EXPORT void ymapps_ctl_clearGeo();

// 0 makes the export return null; nonzero brings its object back.
YM_EXPORT void ymapps_ctl_setLocalAppCenterAvailable(int32_t available);
YM_EXPORT void ymapps_ctl_setLocalAppCenterExAvailable(int32_t available);
YM_EXPORT void ymapps_ctl_setIPGeoAvailable(int32_t available);

// This machine's own sources (Linux builds with libmaxminddb; elsewhere
// these answer 0). They add to what is scripted.
// Lists the desktop applications of the XDG data folders; their number.
// An application's install location is the folder of its own that its
// executable lies in (the one a link resolves into; /opt/NAME under /opt),
// none when that folder is shared by unrelated programs (/usr/bin, /bin, a
// folder of PATH, ...).
YM_EXPORT int32_t ymapps_ctl_useSystemApps();
// The data folders useSystemApps reads now ($XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS, or their defaults), each followed by a line feed, written
// into `folders` (cut to `capacity`, NUL-terminated); returns the full length.
YM_EXPORT int32_t ymapps_ctl_systemAppFolders(char* folders, int32_t capacity);
// Lists the desktop applications of these data folders instead (each one's
// "applications" folder); their number.
YM_EXPORT int32_t ymapps_ctl_useSystemAppsFrom(const char* const* dataFolders, int32_t count);
// Makes lookup answer from a country database (.mmdb) with the country
// names of the iso-codes data (`isoCodesFolder`, e.g. /usr/share/iso-codes)
// in Chinese. Private and reserved ranges answer not public. 1 when on;
// else 0 with the reason in `whyNot` (NUL-terminated, cut to `capacity`).
YM_EXPORT int32_t ymapps_ctl_useSystemGeo(const char* databasePath, const char* isoCodesFolder, char* whyNot,
                                          int32_t capacity);
// The application id of an executable (the desktop entry id naming it,
// else the path), listing the executable as an application when new, with
// the install location of the rule above.
// Writes the id into `id` (cut to `capacity`); returns its full length.
YM_EXPORT int32_t ymapps_ctl_noteExecutable(const char* path, char* id, int32_t capacity);

// Silent mode, for hostile-input tests: 0 everything answers; 1 the centre
// and the geolocation service answer nothing (findApp, installedApps and
// lookup give null); 2 they answer, but every record answers nothing (null
// id, name, install location, data locations, region and country; not
// public). The exports keep returning their objects.
YM_EXPORT void ymapps_ctl_setSilent(int32_t depth);
// Counters for leak and call tests.
YM_EXPORT int32_t ymapps_ctl_liveAppInfos();
YM_EXPORT int32_t ymapps_ctl_liveGeoLocations();
YM_EXPORT int32_t ymapps_ctl_geoLookupCount();
YM_EXPORT int32_t ymapps_ctl_findAppCount();

}  // extern "C"
