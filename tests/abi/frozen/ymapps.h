// Frozen: the local application centre and the IP geolocation as the
// product's table gives them.
#pragma once

#include <cstdint>

#include "refbase.h"

namespace ymapps {

class LocalAppInfo : public Ym::RefBase {
 public:
  virtual const char* id() = 0;                 // 2
  virtual void unused3() = 0;
  virtual void unused4() = 0;
  virtual const char* name() = 0;               // 5
  virtual void unused6() = 0;
  virtual const char* installLocation() = 0;    // 7
  virtual void unused8() = 0;
  virtual void unused9() = 0;
  virtual void unused10() = 0;
  virtual void unused11() = 0;
  virtual int32_t dataLocationCount() = 0;      // 12
  virtual const char* dataLocation(int32_t index) = 0;  // 13

 protected:
  ~LocalAppInfo() = default;
};

class LocalAppList {
 public:
  virtual void unused0() = 0;
  virtual void unused1() = 0;
  virtual int32_t count() = 0;                  // 2
  virtual LocalAppInfo* item(int32_t index) = 0;  // 3: borrowed

 protected:
  ~LocalAppList() = default;
};

class LocalAppCenter {
 public:
  virtual void unused0() = 0;
  virtual void unused1() = 0;
  virtual void unused2() = 0;
  virtual void unused3() = 0;
  virtual LocalAppInfo* findApp(const char* appId) = 0;  // 4

 protected:
  ~LocalAppCenter() = default;
};

class LocalAppCenterEx {
 public:
  virtual LocalAppInfo* findApp(const char* appId) = 0;  // 0: borrowed
  virtual LocalAppList* installedApps() = 0;             // 1: borrowed

 protected:
  ~LocalAppCenterEx() = default;
};

}  // namespace ymapps

namespace ipgeo {

class IPGeoLocation : public Ym::RefBase {
 public:
  virtual void unused2() = 0;
  virtual int32_t isPublic() = 0;               // 3
  virtual void unused4() = 0;
  virtual void unused5() = 0;
  virtual const char* region() = 0;             // 6
  virtual const char* country() = 0;            // 7

 protected:
  ~IPGeoLocation() = default;
};

class IYmIPGeo {
 public:
  virtual IPGeoLocation* lookup(const char* address, int32_t flags) = 0;  // 0

 protected:
  ~IYmIPGeo() = default;
};

}  // namespace ipgeo

extern "C" {
typedef ymapps::LocalAppCenter* (*FrozenGetLocalAppCenter)();
typedef ymapps::LocalAppCenterEx* (*FrozenGetLocalAppCenterEx)();
typedef ipgeo::IYmIPGeo* (*FrozenGetIPGeo)();
}
