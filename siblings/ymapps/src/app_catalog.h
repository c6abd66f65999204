// The installed applications and the three objects the product sees them
// through: LocalAppCenter, LocalAppCenterEx and the borrowed list.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "records.h"

namespace ym::siblings {

class YmAppCatalog final : public ymapps::LocalAppCenter,
                           public ymapps::LocalAppCenterEx,
                           public ymapps::LocalAppList {
 public:
  // The process-wide catalogue; never destroyed (what it lends out must stay
  // valid for as long as the library is loaded).
  static YmAppCatalog& instance();

  // LocalAppCenter and LocalAppCenterEx alike: a borrowed record (the
  // catalogue keeps its reference), which the caller references itself.
  ymapps::LocalAppInfo* findApp(const char* appId) override;
  ymapps::LocalAppList* installedApps() override { return silentAt(1) ? nullptr : this; }
  int32_t count() override;
  ymapps::LocalAppInfo* item(int32_t index) override;

  // Takes over the new record's first reference.
  void add(YmLocalAppInfo* app);
  bool remove(const std::string& appId);
  void clear();
  int32_t findCount() const { return finds_.load(); }
  // On: findApp answers an id it does not list with a bare record of that
  // id (empty name, no install or data location), made once per id and
  // never listed by installedApps.
  void setBareRecordsForUnknown(bool on) { bareForUnknown_.store(on); }

 private:
  YmAppCatalog() = default;
  ~YmAppCatalog() = default;

  std::mutex mutex_;
  std::vector<YmLocalAppInfo*> apps_;  // one reference each
  std::vector<YmLocalAppInfo*> bare_;  // one reference each; findApp's answers for unlisted ids
  std::atomic<int32_t> finds_{0};
  std::atomic<bool> bareForUnknown_{false};
};

}  // namespace ym::siblings
