#include "query/ym_app_data.h"

#include "ymcore/siblings.h"

ymapps::LocalAppInfo* YmAppData::appInfo() const {
  // The centre reads ids up to their first NUL: an id holding one (a file
  // written before such increments were refused) would be answered with the
  // record of another application.
  if (appId_.find('\0') != std::string::npos) return nullptr;
  auto getCenter = ym::siblingFunction<YmGetLocalAppCenterFn>(YMAPPS_MODULE, "GetLocalAppCenter");
  if (!getCenter) return nullptr;
  ymapps::LocalAppCenter* center = getCenter();
  if (!center) return nullptr;
  ymapps::LocalAppInfo* info = center->findApp(appId_.c_str());
  // The centre keeps its own reference; this one is the caller's.
  if (info) info->addRef();
  return info;
}
