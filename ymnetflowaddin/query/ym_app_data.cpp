#include "query/ym_app_data.h"

#include "ymcore/siblings.h"

ymapps::LocalAppInfo* YmAppData::appInfo() const {
  auto getCenter = Ym::siblingFunction<YmGetLocalAppCenterFn>(YMAPPS_MODULE, "GetLocalAppCenter");
  if (!getCenter) return nullptr;
  ymapps::LocalAppCenter* center = getCenter();
  if (!center) return nullptr;
  ymapps::LocalAppInfo* info = center->findApp(appId_.c_str());
  // The centre keeps its own reference; this one is the caller's.
  if (info) info->addRef();
  return info;
}
