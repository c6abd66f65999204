/*
 * Answers lookups from scripted entries by comparing address text, not parsed numbers, and returns
 * a new record that the caller owns. One mutex guards the entries, and add overwrites an entry
 * with the same prefix, so two matching entries always differ in length.
 */
#include "geo_table.h"

#include <string_view>

namespace ym::siblings {

YmGeoTable& YmGeoTable::instance() {
  static YmGeoTable* table = new YmGeoTable();
  return *table;
}

ipgeo::IPGeoLocation* YmGeoTable::lookup(const char* address, int32_t /*flags*/) {
  ++lookups_;
  if (!address || silentAt(1)) return nullptr;
  const std::string_view text(address);
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* best = nullptr;
  for (const Entry& entry : entries_) {
    const bool matches = text.substr(0, entry.prefix.size()) == entry.prefix;
    if (matches && (!best || entry.prefix.size() > best->prefix.size())) best = &entry;
  }
  if (!best) return nullptr;
  return new YmIPGeoLocation(best->isPublic, best->country, best->region);
}

void YmGeoTable::add(std::string prefix, bool isPublic, std::string country, std::string region) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.prefix == prefix) {
      entry = Entry{std::move(prefix), isPublic, std::move(country), std::move(region)};
      return;
    }
  }
  entries_.push_back(Entry{std::move(prefix), isPublic, std::move(country), std::move(region)});
}

void YmGeoTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace ym::siblings
