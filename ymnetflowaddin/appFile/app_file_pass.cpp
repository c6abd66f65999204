/*
 * Builds one list of application ids and stores a size row for each of them. The ids come first
 * from the application centre, then from the facade's traffic records, where an id already listed
 * is dropped. The finished list is walked once: YmAppFileBuz measures each application and the
 * facade's add-in database takes the row. The passes share only that list, so the order decides
 * which source's duplicates are removed.
 */
#include "appFile/app_file_pass.h"

#include <vector>

#include "appFile/ym_app_file_buz.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "ym/clock.h"
#include "ymapps/ymapps.h"
#include "ymcore/siblings.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

using ym::log::kError;
using ym::log::kInfo;

// A missing library export, centre or list leaves the candidates as they were, and the pass goes
// on with the traffic ids alone.
void addInstalledApps(std::vector<std::string>& candidates) {
  auto getCenter = ym::siblingFunction<YmGetLocalAppCenterExFn>(YMAPPS_MODULE, "GetLocalAppCenterEx");
  ymapps::LocalAppCenterEx* center = getCenter ? getCenter() : nullptr;
  ymapps::LocalAppList* list = center ? center->installedApps() : nullptr;
  if (!list) return;
  const int32_t count = list->count();
  YM_LOG(kInfo, "NetflowAddin::updateFileInc, local app count:", count);
  for (int32_t i = 0; i < count; ++i) {
    ymapps::LocalAppInfo* app = list->item(i);
    const char* id = app ? app->id() : nullptr;
    if (id) {
      candidates.emplace_back(id);  // the centre's own duplicates are kept
    } else {
      YM_LOG(kError, "NetflowAddin::updateFileInc, local app is nil");
    }
  }
}

// Each entry's appInfo() comes with a reference that is released on both paths through the loop;
// the array itself is released at the end.
void addAppsWithTraffic(YmAppNetflowAction& facade, std::vector<std::string>& candidates) {
  AppDataArray* apps = facade.getActionApps(0, static_cast<uint64_t>(ym::nowMs()));
  if (!apps) return;
  const int32_t size = apps->size();
  YM_LOG(kInfo, "NetflowAddin::updateFileInc, net app count:", size);
  for (int32_t i = 0; i < size; ++i) {
    AppData* app = apps->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    const char* rawId = info ? info->id() : nullptr;
    if (!rawId) {
      YM_LOG(kError, "NetflowAddin::updateFileInc, net app is nil");
      if (info) info->release();
      continue;
    }
    // The id is copied before the release, so rawId is not read once the reference is gone.
    std::string id(rawId);
    info->release();
    bool known = false;
    // The search also sees ids added earlier in this loop, so an application listed twice in the
    // traffic is added once.
    for (const auto& candidate : candidates) {
      if (candidate == id) {
        known = true;
        break;
      }
    }
    if (known) {
      YM_LOG(kError, "NetflowAddin::updateFileInc, app id exist, so ignore.");
    } else {
      candidates.push_back(std::move(id));
    }
  }
  apps->release();
}

}  // namespace

void runAppFilePass(const std::string& userId, YmAppNetflowAction* facade) {
  if (userId.empty()) return;
  if (!facade) {
    YM_LOG(kError, "NetflowAddin::updateFileInc getAppNetflowAction nil");
    return;
  }
  std::vector<std::string> candidates;
  addInstalledApps(candidates);
  addAppsWithTraffic(*facade, candidates);
  YM_LOG(kInfo, "NetflowAddin::updateFileInc, appIds count:", candidates.size());

  for (const auto& id : candidates) {
    // addInstalledApps filters out null ids but not empty ones, so they are caught here.
    if (id.empty()) {
      YM_LOG(kError, "NetflowAddin::updateFileInc getAppFileData err");
      continue;
    }
    AppFileModel row;
    row.app_id = id;
    row.timestamp = static_cast<uint64_t>(ym::nowMs());
    // For an application the centre does not know, the outputs stay untouched and the row is still
    // inserted with the model's initial sizes.
    YmAppFileBuz::instance().getAppSize(id, row.app_size, row.data_size, row.file_count);
    facade->addinDatabase().insertAppFileRecord(row);
  }
}

}  // namespace ymnetflowaction
