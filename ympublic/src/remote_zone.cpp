#include "ymnetflow/remote_zone.h"

#include "ymapps/ymapps.h"

namespace ymnetflowaction {

namespace {

const char kLocalNetwork[] = "局域网络";
const char kChina[] = "中国";
const char kUnknownRegion[] = "未知地区";

std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

// The reference the caller takes on a looked-up location, for as long as it
// reads it.
class LocationRef {
 public:
  explicit LocationRef(ipgeo::IPGeoLocation* location) : location_(location) {
    if (location_) location_->addRef();
  }
  ~LocationRef() {
    if (location_) location_->release();
  }
  LocationRef(const LocationRef&) = delete;
  LocationRef& operator=(const LocationRef&) = delete;
  ipgeo::IPGeoLocation* operator->() const { return location_; }
  explicit operator bool() const { return location_ != nullptr; }

 private:
  ipgeo::IPGeoLocation* location_;
};

std::string locatedZone(const std::string& remoteIp, ipgeo::IYmIPGeo& geo) {
  const LocationRef location(geo.lookup(remoteIp.c_str(), 0));
  if (!location) return std::string();
  if (location->isPublic() == 0) return kLocalNetwork;
  std::string country = textOf(location->country());
  if (country == kChina) return textOf(location->region());
  return country;
}

}  // namespace

std::string zoneOf(const std::string& remoteIp, ipgeo::IYmIPGeo* geo) {
  std::string zone;
  if (remoteIp.compare(0, 15, "255.255.255.255") == 0) {
    zone = kLocalNetwork;
  } else if (geo) {
    zone = locatedZone(remoteIp, *geo);
  }
  return zone.empty() ? std::string(kUnknownRegion) : zone;
}

}  // namespace ymnetflowaction
