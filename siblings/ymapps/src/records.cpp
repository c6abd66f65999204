/*
 * Constructors and destructors keep a live count for each record type, which rises when a record
 * is built and falls when its last release destroys it.
 */
#include "records.h"

namespace ym::siblings {

std::atomic<int32_t> YmLocalAppInfo::live_{0};
std::atomic<int32_t> YmIPGeoLocation::live_{0};

YmLocalAppInfo::YmLocalAppInfo(std::string id, std::string name, std::optional<std::string> installLocation,
                               std::vector<std::string> dataLocations)
    : id_(std::move(id)),
      name_(std::move(name)),
      installLocation_(std::move(installLocation)),
      dataLocations_(std::move(dataLocations)) {
  ++live_;
}

YmLocalAppInfo::~YmLocalAppInfo() { --live_; }

const char* YmLocalAppInfo::dataLocation(int32_t index) {
  // The index is checked before the cast to size_t, where -1 would become a huge value. The
  // pointer returned stays valid while the record lives.
  if (silentAt(2) || index < 0 || index >= dataLocationCount()) return nullptr;
  return dataLocations_[static_cast<size_t>(index)].c_str();
}

YmIPGeoLocation::YmIPGeoLocation(bool isPublic, std::string country, std::string region)
    : isPublic_(isPublic), country_(std::move(country)), region_(std::move(region)) {
  ++live_;
}

YmIPGeoLocation::~YmIPGeoLocation() { --live_; }

}  // namespace ym::siblings
