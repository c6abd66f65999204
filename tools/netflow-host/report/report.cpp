#include "report/report.h"

#include <algorithm>
#include <set>

#include "query/result_json.h"
#include "ym/refptr.h"

namespace netflowhost {

using nlohmann::json;
using ymnetflowaction::AppNetflowAction;

namespace {

struct NamedApp {
  std::string id;
  std::string name;
};

// Adds the applications of `array` (released here) not yet in `apps`.
void collectApps(ymnetflowaction::AppDataArray* array, std::vector<NamedApp>& apps) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(array);
  if (!owned) return;
  for (int32_t i = 0; i < owned->size(); ++i) {
    const ymnetflowaction::AppData* app = owned->at(static_cast<uint32_t>(i));
    ymapps::LocalAppInfo* info = app ? app->appInfo() : nullptr;
    if (!info) continue;
    NamedApp named{info->id() ? info->id() : "", info->name() ? info->name() : ""};
    info->release();
    if (named.id.empty()) continue;
    const bool known = std::any_of(apps.begin(), apps.end(), [&](const NamedApp& a) { return a.id == named.id; });
    if (!known) apps.push_back(named);
  }
}

// Adds the texts of `array` (released here) not yet in `texts`.
void collectTexts(ymnetflowaction::AppStringArray* array, std::vector<std::string>& texts) {
  auto owned = Ym::RefPtr<ymnetflowaction::AppStringArray>::adopt(array);
  if (!owned) return;
  for (int32_t i = 0; i < owned->size(); ++i) {
    const ymnetflowaction::AppString* text = owned->at(static_cast<uint32_t>(i));
    if (!text) continue;
    std::string value = text->value();
    if (std::find(texts.begin(), texts.end(), value) == texts.end()) texts.push_back(std::move(value));
  }
}

uint64_t traffic(const DomainLine& d) { return d.summary.send_flow + d.summary.recv_flow; }
uint64_t traffic(const AppLine& a) { return a.summary.send_flow + a.summary.recv_flow; }

std::vector<DomainLine> readDomains(AppNetflowAction& facade, const std::string& appId, uint64_t start, uint64_t end) {
  std::vector<std::string> names;
  collectTexts(facade.getActionDomains(appId, start, end), names);
  collectTexts(facade.getNetflowDomains(appId, start, end), names);
  std::vector<DomainLine> domains;
  for (const std::string& name : names) {
    DomainLine line;
    line.domain = name;
    facade.getDomainSummary(appId, name, start, end, line.summary);
    collectTexts(facade.getDomainZones(appId, name, start), line.zones);
    domains.push_back(std::move(line));
  }
  std::stable_sort(domains.begin(), domains.end(),
                   [](const DomainLine& a, const DomainLine& b) { return traffic(a) > traffic(b); });
  return domains;
}

// The name the application centre gives `appId`, or the id itself.
std::string nameOf(AppNetflowAction& facade, const std::string& appId) {
  std::vector<NamedApp> apps;
  collectApps(facade.getActionApps(0, UINT64_MAX), apps);
  collectApps(facade.getNetflowApps(0, UINT64_MAX), apps);
  for (const NamedApp& a : apps) {
    if (a.id == appId && !a.name.empty()) return a.name;
  }
  return appId;
}

}  // namespace

std::vector<TrendPoint> readTrend(AppNetflowAction& facade, const std::string& appId, uint64_t start, uint64_t end) {
  auto array = Ym::RefPtr<ymnetflowaction::AppFlowArray>::adopt(facade.getAppFlowTrend(appId, start, end));
  std::vector<TrendPoint> points;
  if (!array) return points;
  for (int32_t i = 0; i < array->size(); ++i) {
    const ymnetflowaction::AppFlow* point = array->at(static_cast<uint32_t>(i));
    if (point) points.push_back({point->time(), point->flow()});
  }
  return points;
}

Report collectReport(AppNetflowAction& facade, const std::string& user, uint64_t start, uint64_t end,
                     const std::optional<std::string>& onlyApp) {
  Report report;
  report.user = user;
  report.start = start;
  report.end = end;
  std::vector<NamedApp> apps;
  if (onlyApp) {
    apps.push_back({*onlyApp, nameOf(facade, *onlyApp)});
  } else {
    collectApps(facade.getActionApps(start, end), apps);
    collectApps(facade.getNetflowApps(start, end), apps);
  }
  for (const NamedApp& app : apps) {
    AppLine line;
    line.id = app.id;
    line.name = app.name.empty() ? app.id : app.name;
    facade.getAppSummary(app.id, start, end, line.summary);
    line.domains = readDomains(facade, app.id, start, end);
    line.trend = readTrend(facade, app.id, start, end);
    report.apps.push_back(std::move(line));
  }
  std::stable_sort(report.apps.begin(), report.apps.end(),
                   [](const AppLine& a, const AppLine& b) { return traffic(a) > traffic(b); });
  return report;
}

json reportJson(const Report& report) {
  json apps = json::array();
  for (const AppLine& app : report.apps) {
    json domains = json::array();
    for (const DomainLine& d : app.domains) {
      domains.push_back({{"domain", d.domain}, {"zones", d.zones}, {"summary", toJson(d.summary)}});
    }
    json trend = json::array();
    for (const TrendPoint& p : app.trend) trend.push_back({{"time", p.time}, {"flow", p.flow}});
    apps.push_back({{"id", app.id},
                    {"name", app.name},
                    {"summary", toJson(app.summary)},
                    {"domains", domains},
                    {"trend", trend}});
  }
  json out{{"user", report.user}, {"start", report.start}, {"end", report.end}, {"apps", apps}};
  if (!report.trendNote.empty()) out["trendNote"] = report.trendNote;
  return out;
}

}  // namespace netflowhost
