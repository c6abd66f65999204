// The local application centre, ymapps.dll: installed applications,
// application lookup by id, and IP geolocation.
//
// The objects the three exports return belong to the library and are never
// released. Records (LocalAppInfo, IPGeoLocation) are counted. Every text
// crosses the boundary as NUL-terminated UTF-8 owned by the library.
#pragma once

// Reserved slots keep the positions of operations this system never calls;
// they do nothing, so an implementation need not mention them.

#include <cstdint>

#include "ym/refbase.h"

#define YMAPPS_MODULE YM_W("ymapps.dll")

namespace ymapps {

class LocalAppInfo : public Ym::RefBase {
 public:
  virtual const char* id() = 0;
  virtual void reserved4() {}
  virtual void reserved5() {}
  virtual const char* name() = 0;
  virtual void reserved7() {}
  // May be null.
  virtual const char* installLocation() = 0;
  virtual void reserved9() {}
  virtual void reserved10() {}
  virtual void reserved11() {}
  virtual void reserved12() {}
  virtual int32_t dataLocationCount() = 0;
  // A path that may contain the placeholder "%appdata%"; null when the index
  // is out of range.
  virtual const char* dataLocation(int32_t index) = 0;

 protected:
  ~LocalAppInfo() = default;
};

// A borrowed list: items are not referenced for the caller.
class LocalAppList {
 public:
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual int32_t count() = 0;
  virtual LocalAppInfo* item(int32_t index) = 0;

 protected:
  ~LocalAppList() = default;
};

class LocalAppCenter {
 public:
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual void reserved3() {}
  virtual void reserved4() {}
  // The record for an id, or null. The caller adds its own reference.
  virtual LocalAppInfo* findApp(const char* appId) = 0;

 protected:
  ~LocalAppCenter() = default;
};

class LocalAppCenterEx {
 public:
  // A borrowed record, or null; the caller adds its own reference while it
  // uses it.
  virtual LocalAppInfo* findApp(const char* appId) = 0;
  // A borrowed list, or null.
  virtual LocalAppList* installedApps() = 0;

 protected:
  ~LocalAppCenterEx() = default;
};

}  // namespace ymapps

namespace ipgeo {

class IPGeoLocation : public Ym::RefBase {
 public:
  virtual void reserved3() {}
  // Nonzero for a located public address.
  virtual int32_t isPublic() = 0;
  virtual void reserved5() {}
  virtual void reserved6() {}
  virtual const char* region() = 0;
  virtual const char* country() = 0;

 protected:
  ~IPGeoLocation() = default;
};

class IYmIPGeo {
 public:
  // The location of an address text, or null. The caller adds a reference
  // and releases it after reading.
  virtual IPGeoLocation* lookup(const char* address, int32_t flags) = 0;

 protected:
  ~IYmIPGeo() = default;
};

}  // namespace ipgeo

extern "C" {
typedef ymapps::LocalAppCenter* (*YmGetLocalAppCenterFn)();
typedef ymapps::LocalAppCenterEx* (*YmGetLocalAppCenterExFn)();
typedef ipgeo::IYmIPGeo* (*YmGetIPGeoFn)();
}
