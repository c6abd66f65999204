/*
 * Folds the detail rows between a user's stored watermark and `end` into one row per application
 * and one per application and domain. Old data is cleared first, then privacy events are counted,
 * then each application with traffic is summed into two lists held in memory. Only after the loop
 * are the lists inserted, the watermark moved to `end` and the folded detail cleared. That order
 * matters, because the watermark is the next window's start and the detail is the only source of
 * the sums.
 */
#include "merge_netflow.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "host/settings.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymapps/ymapps.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

using Ym::log::kError;
using Ym::log::kInfo;

constexpr int64_t kRetentionMs = 604800000;  // seven days

// Uses find so that an application without events reads as 0 without adding an entry to the map.
int32_t countFor(const PrivacyCounts& counts, const std::string& appId) {
  auto it = counts.find(appId);
  return it == counts.end() ? 0 : it->second;
}

// The domain rows of one application over the window.
void collectDomainRows(YmAppNetflowAction& facade, const std::string& appId, uint64_t start, uint64_t end,
                       std::vector<DomainActionModel>& out) {
  auto rows = Ym::RefPtr<AppNetflowArray>::adopt(facade.getNetflows(appId, start, end));
  if (!rows) return;
  const int32_t size = rows->size();
  YM_LOG(kInfo, "NetflowAddin::merge, domain count:", size);

  std::unordered_map<std::string, DomainActionModel> groups;
  std::map<std::string, std::set<std::string>> connections;
  for (int32_t i = 0; i < size; ++i) {
    const AppNetflow* row = rows->at(static_cast<uint32_t>(i));
    if (!row) continue;
    const std::string domain = row->domain();
    const std::string key = appId + domain;
    // The first row of a domain creates its group, and later rows add to it. The application id is
    // the same throughout one call, so the domain alone separates the groups.
    DomainActionModel& group = groups[key];
    group.appid = appId;
    group.domain = domain;
    group.timestamp = end - 1;
    group.send_flow += row->sendFlow();
    group.recv_flow += row->recvFlow();
    group.duration += row->duration();
    // Traffic and duration add up over all rows, but a connection is counted once. Three rows of
    // one domain, two of them alike except for their amounts and one from another local port, give
    // a count of 2.
    connections[key].insert(domainConnectionKey(*row));
  }
  for (auto& [key, group] : groups) {
    group.count = connections[key].size();
    out.push_back(std::move(group));
  }
}

}  // namespace

// The fields that tell connections apart; times and byte counts stay out, since they differ
// between rows of the same connection.
std::string domainConnectionKey(const AppNetflow& row) {
  return row.domain() + std::to_string(row.pid()) + std::to_string(unsigned{row.prot()}) +
         std::to_string(unsigned{row.localPort()}) + std::to_string(unsigned{row.remotePort()}) + row.localIp() +
         row.remoteIp();
}

// Counts back from local midnight rather than from the current moment, so the cutoff holds still
// for the day. A midnight of 1700006400 seconds gives 1699401600000 ms.
int64_t retentionCutoffMs() { return ym::os::env().localMidnightSeconds() * 1000 - kRetentionMs; }

void mergeNetflows(const std::string& userId, YmAppNetflowAction* facade, int64_t end,
                   const PrivacyCounter& countPrivacy) {
  if (userId.empty()) YM_LOG(kError, "NetflowAddin::merge, currentUserId is empty");
  if (!facade) YM_LOG(kError, "NetflowAddin::merge, getAppNetflowAction is null");
  if (userId.empty() || !facade) return;

  const std::string watermarkKey = settings::watermarkKey(userId);
  const int64_t start = settings::readInt64(watermarkKey, 0);
  // With start 1000, an end of 1001 is refused and 1002 is accepted. A refused window returns
  // before anything is cleared, and the watermark stays put.
  if (!(start < end - 1)) {
    YM_LOG(kError, "NetflowAddin::merge, start >= end_", "[start:", start, "][end:", end);
    return;
  }

  facade->clearAllBefore(static_cast<uint64_t>(retentionCutoffMs()));

  PrivacyCounts passed;
  PrivacyCounts blocked;
  // The counter is optional; without it both maps stay empty and the block and pass columns are 0.
  if (countPrivacy) {
    countPrivacy(passed, kPrivacyPassed, start, end - 1);
    countPrivacy(blocked, kPrivacyBlocked, start, end - 1);
  }

  // No row is stamped before 1970: a watermark below 0 (a damaged setting)
  // still means "everything up to the end", not a start past every row.
  const uint64_t from = start < 0 ? 0 : static_cast<uint64_t>(start);
  const uint64_t to = static_cast<uint64_t>(end);
  std::vector<AppActionModel> appRows;
  std::vector<DomainActionModel> domainRows;
  if (auto apps = Ym::RefPtr<AppDataArray>::adopt(facade->getNetflowApps(from, to))) {
    const int32_t size = apps->size();
    for (int32_t i = 0; i < size; ++i) {
      const AppData* app = apps->at(static_cast<uint32_t>(i));
      if (!app) continue;
      // appInfo() hands over a reference, and adopting it releases it on each `continue` as well
      // as at the end of the iteration.
      auto info = Ym::RefPtr<ymapps::LocalAppInfo>::adopt(app->appInfo());
      if (!info) continue;  // the application centre does not know it
      const char* rawId = info->id();
      if (!rawId) continue;
      const std::string appId(rawId);

      NetflowSummary summary{};
      // When this returns false the application gets no row of its own, yet its domain rows are
      // still collected below.
      if (facade->mergeAppNetflow(appId, from, to, summary)) {
        AppActionModel row;
        row.appid = appId;
        // The last millisecond of the window, so the aggregate lies inside the span it sums up and
        // before the next window's start. The domain rows use the same stamp.
        row.timestamp = to - 1;
        row.send_flow = summary.send_flow;
        row.recv_flow = summary.recv_flow;
        row.duration = summary.duration;
        row.count = summary.count;
        row.block = static_cast<uint64_t>(countFor(blocked, appId));
        row.pass = static_cast<uint64_t>(countFor(passed, appId));
        appRows.push_back(std::move(row));
      }
      collectDomainRows(*facade, appId, from, to, domainRows);
    }
  }

  if (!appRows.empty()) {
    YM_LOG(kInfo, "NetflowAddin::merge insert appActionModels");
    facade->db().insertAppActions(appRows);
  }
  if (!domainRows.empty()) {
    YM_LOG(kInfo, "NetflowAddin::merge insert domainActionModels");
    facade->db().insertDomainActions(domainRows);
  }
  // An exception from either insert skips this line and the clearing below, leaving the watermark
  // and the detail rows as they were.
  settings::writeInt64(watermarkKey, end);
  facade->clearNetflowsBefore(to - 1);
  YM_LOG(kInfo, "NetflowAddin::merge end");
}

}  // namespace ymnetflowaction
