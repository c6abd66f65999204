#include "tasks/merge_netflow.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/settings.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "tasks/connection_key_texts.h"
#include "tasks/distinct_texts.h"
#include "tasks/text_arena.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymapps/ymapps.h"
#include "ymcore/ymlog.h"

namespace ymnetflowaction {
namespace {

using ym::log::kError;
using ym::log::kInfo;

constexpr int64_t kRetentionMs = 604800000;  // seven days

int32_t countFor(const PrivacyCounts& counts, const std::string& appId) {
  auto it = counts.find(appId);
  return it == counts.end() ? 0 : it->second;
}

// What one window's detail rows add up to for one domain of one application.
struct DomainWindow {
  DomainActionModel totals{};
  uint64_t connections = 0;  // distinct domainConnectionKey texts
};

// Likewise for one stored application id. Only the number of distinct keys
// is kept; the keys themselves are in the window's `DistinctTexts`.
struct AppWindow {
  NetflowSummary summary{};
  uint64_t connections = 0;  // distinct connectionKey texts
  int32_t rows = 0;
  std::unordered_map<std::string_view, DomainWindow> domains;  // by domain text, kept in the window's arena
};

struct WindowGroups {
  std::unordered_map<std::string_view, AppWindow> apps;  // by stored application id, kept in `names`
  DistinctTexts keys;
  TextArena names;
};

template <class Group>
Group& groupOf(std::unordered_map<std::string_view, Group>& groups, std::string_view name, TextArena& names) {
  auto it = groups.find(name);
  if (it == groups.end()) it = groups.emplace(names.keep(name), Group{}).first;
  return it->second;
}

// One pass over the window's detail rows, grouped by application and
// domain. Reading the window once, rather than twice per application, keeps
// the merge from decrypting the same pages again for every application: the
// rows of all applications interleave on the pages, in the order they were
// stored. Only sums and connection keys are kept, never the rows; the rows
// are read as columns, not records, and the keys built without allocating.
bool readWindow(NetworkActionDB& db, uint64_t start, uint64_t end, WindowGroups& windows) {
  ConnectionKeyTexts keys;
  return db.visitWindowFlows(start, end, [&](const NetflowFlowView& row) {
    keys.setRow(row);
    AppWindow& app = groupOf(windows.apps, row.appid, windows.names);
    app.summary.send_flow += row.send_flow;
    app.summary.recv_flow += row.recv_flow;
    app.summary.duration += row.duration;
    if (windows.keys.insert(&app, keys.connectionKey())) ++app.connections;
    ++app.rows;
    DomainWindow& domain = groupOf(app.domains, row.domain, windows.names);
    domain.totals.send_flow += row.send_flow;
    domain.totals.recv_flow += row.recv_flow;
    domain.totals.duration += row.duration;
    if (windows.keys.insert(&domain, keys.domainConnectionKey())) ++domain.connections;
  });
}

// The domain rows of one application, stamped with the window's last
// millisecond, in the order of their names: idx_domain_note leads with the
// application and the name, so the window's commit then walks each
// application's part of that index once, from front to back, rather than
// jumping about in it (with a week of aggregates most of its pages are not
// in the cache, and every jump would read one).
void appendDomainRows(const std::string& appId, const AppWindow& app, uint64_t timestamp,
                      std::vector<DomainActionModel>& out) {
  YM_LOG(kInfo, "NetflowAddin::merge, domain count:", app.rows);
  std::vector<std::pair<std::string_view, const DomainWindow*>> byName;
  byName.reserve(app.domains.size());
  for (const auto& [domain, window] : app.domains) byName.emplace_back(domain, &window);
  std::sort(byName.begin(), byName.end());
  for (const auto& [domain, found] : byName) {
    const DomainWindow& window = *found;
    DomainActionModel row = window.totals;
    row.appid = appId;
    row.domain = std::string(domain);
    row.timestamp = timestamp;
    row.count = window.connections;
    out.push_back(std::move(row));
  }
}

// The start of the window to merge. The watermark is written after the
// window's commit, so a process that ended between the two leaves it at
// the start of a window the database already holds: the newest aggregate's
// stamp then tells where the next window starts, and the setting is put
// right. `mergedEnd` receives that end (0 when nothing was merged).
int64_t mergedWindowStart(YmAppNetflowAction& facade, const std::string& watermarkKey, int64_t stored,
                          int64_t& mergedEnd) {
  mergedEnd = facade.addinDatabase().mergedWindowEnd();
  if (mergedEnd <= stored) return stored;
  YM_LOG(kInfo, "NetflowAddin::merge, window already merged", "[start:", stored, "][end:", mergedEnd);
  settings::writeInt64(watermarkKey, mergedEnd);
  return mergedEnd;
}

}  // namespace

int64_t retentionCutoffMs() { return ym::os::env().localMidnightSeconds() * 1000 - kRetentionMs; }

void mergeNetflows(const std::string& userId, YmAppNetflowAction* facade, int64_t end,
                   const PrivacyCounter& countPrivacy) {
  if (userId.empty()) {
    YM_LOG(kError, "NetflowAddin::merge, currentUserId is empty");
    return;
  }
  if (!facade) {
    YM_LOG(kError, "NetflowAddin::merge, getAppNetflowAction is null");
    return;
  }

  const std::string watermarkKey = settings::watermarkKey(userId);
  int64_t start = settings::readInt64(watermarkKey, 0);
  int64_t mergedEnd = 0;
  if (start < end - 1) start = mergedWindowStart(*facade, watermarkKey, start, mergedEnd);
  if (!(start < end - 1)) {
    YM_LOG(kError, "NetflowAddin::merge, start >= end_", "[start:", start, "][end:", end);
    return;
  }
  // Detail that an earlier merge covered but had not finished deleting when
  // its process ended goes first, before anything reads the detail again.
  if (mergedEnd > 1) facade->addinDatabase().deleteNetflowsBeforeInSteps(static_cast<uint64_t>(mergedEnd - 1));

  facade->clearAllBefore(static_cast<uint64_t>(retentionCutoffMs()));

  PrivacyCounts passed;
  PrivacyCounts blocked;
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
    WindowGroups windows;
    const bool open = readWindow(facade->addinDatabase(), from, to, windows);
    const AppWindow none;
    // Two stored ids that the centre answers with one record would give
    // that application two rows of the same detail.
    std::unordered_set<std::string> merged;
    const int32_t size = apps->size();
    for (int32_t i = 0; i < size; ++i) {
      const AppData* app = apps->at(static_cast<uint32_t>(i));
      if (!app) continue;
      auto info = Ym::RefPtr<ymapps::LocalAppInfo>::adopt(app->appInfo());
      if (!info) continue;  // the application centre does not know it
      const char* rawId = info->id();
      if (!rawId) continue;
      // From here on the application is named by the centre's id.
      const std::string appId(rawId);
      if (!merged.insert(appId).second) continue;
      auto found = windows.apps.find(appId);
      const AppWindow& window = found == windows.apps.end() ? none : found->second;

      if (open) {
        AppActionModel row;
        row.appid = appId;
        row.timestamp = to - 1;
        row.send_flow = window.summary.send_flow;
        row.recv_flow = window.summary.recv_flow;
        row.duration = window.summary.duration;
        row.count = window.connections;
        row.block = static_cast<uint64_t>(countFor(blocked, appId));
        row.pass = static_cast<uint64_t>(countFor(passed, appId));
        appRows.push_back(std::move(row));
      }
      if (window.rows > 0) appendDomainRows(appId, window, to - 1, domainRows);
    }
  }

  if (!appRows.empty()) YM_LOG(kInfo, "NetflowAddin::merge insert appActionModels");
  if (!domainRows.empty()) YM_LOG(kInfo, "NetflowAddin::merge insert domainActionModels");
  // The window becomes merged in this one commit: its aggregates appear,
  // and their stamp marks the window as merged even if the watermark below
  // never reaches the settings store. The detail below the window's last
  // millisecond goes afterwards, in short steps that let queries in between;
  // until it is gone it lies below that mark, where neither the next merge
  // (which starts at the mark and first deletes what is left below it) nor
  // a reader of aggregates and detail counts it again. The row stamped
  // exactly end - 1 is merged now and stays until the next merge (it lies
  // below the next window, which starts at end).
  facade->addinDatabase().commitMergedWindow(appRows, domainRows, to - 1);
  settings::writeInt64(watermarkKey, end);
  facade->addinDatabase().deleteNetflowsBeforeInSteps(to - 1);
  YM_LOG(kInfo, "NetflowAddin::merge end");
}

}  // namespace ymnetflowaction
