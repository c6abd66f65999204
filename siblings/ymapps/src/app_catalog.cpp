#include "app_catalog.h"

#include <algorithm>
#include <cstring>

namespace ym::siblings {

YmAppCatalog& YmAppCatalog::instance() {
  static YmAppCatalog* catalog = new YmAppCatalog();
  return *catalog;
}

ymapps::LocalAppInfo* YmAppCatalog::findApp(const char* appId) {
  ++finds_;
  if (!appId || silentAt(1)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (YmLocalAppInfo* app : apps_) {
    if (app->idText() == appId) return app;
  }
  if (!bareForUnknown_.load()) return nullptr;
  for (YmLocalAppInfo* app : bare_) {
    if (app->idText() == appId) return app;
  }
  auto* bare = new YmLocalAppInfo(appId, "", std::nullopt, {});
  bare->addRef();
  bare_.push_back(bare);
  return bare;
}

int32_t YmAppCatalog::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(apps_.size());
}

ymapps::LocalAppInfo* YmAppCatalog::item(int32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= apps_.size()) return nullptr;
  return apps_[static_cast<size_t>(index)];
}

void YmAppCatalog::add(YmLocalAppInfo* app) {
  // Taken before anything is released, so adding a record that is already listed is harmless: this
  // reference and the later release cancel out.
  app->addRef();
  YmLocalAppInfo* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto same = std::find_if(apps_.begin(), apps_.end(),
                             [&](YmLocalAppInfo* known) { return known->idText() == app->idText(); });
    if (same != apps_.end()) {
      replaced = *same;
      *same = app;
    } else {
      apps_.push_back(app);
    }
  }
  if (replaced) replaced->release();
}

bool YmAppCatalog::remove(const std::string& appId) {
  YmLocalAppInfo* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(apps_.begin(), apps_.end(), [&](YmLocalAppInfo* known) { return appId == known->idText(); });
    if (it == apps_.end()) return false;
    removed = *it;
    apps_.erase(it);
  }
  removed->release();
  return true;
}

void YmAppCatalog::clear() {
  std::vector<YmLocalAppInfo*> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removed.swap(apps_);
    removed.insert(removed.end(), bare_.begin(), bare_.end());
    bare_.clear();
  }
  for (YmLocalAppInfo* app : removed) app->release();
}

}  // namespace ym::siblings
