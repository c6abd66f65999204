// IP geolocation by the longest matching prefix of the address text.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "records.h"

namespace ym::siblings {

class YmGeoTable final : public ipgeo::IYmIPGeo {
 public:
  // The process-wide table; never destroyed.
  static YmGeoTable& instance();

  // A new record (count at INITIAL_REF) for the best entry, or null.
  ipgeo::IPGeoLocation* lookup(const char* address, int32_t flags) override;

  void add(std::string prefix, bool isPublic, std::string country, std::string region);
  void clear();
  int32_t lookupCount() const { return lookups_.load(); }

 private:
  struct Entry {
    std::string prefix;
    bool isPublic;
    std::string country;
    std::string region;
  };
  YmGeoTable() = default;
  ~YmGeoTable() = default;

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<int32_t> lookups_{0};
};

}  // namespace ym::siblings
