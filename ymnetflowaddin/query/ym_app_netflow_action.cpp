#include "query/ym_app_netflow_action.h"

#include <vector>

#include "host/current_user.h"
#include "query/app_flow_trend.h"
#include "query/ym_result_array.h"
#include "storage/network_action_db.h"
#include "storage/network_action_storage.h"
#include "ym/clock.h"

namespace ymnetflowaction {
namespace {

YmAppDataArray* appList(const std::vector<std::string>& ids) {
  // Only the ids are copied here; no application record is looked up until appInfo is called on an
  // element.
  return YmAppDataArray::build(ids, [](const std::string& id) { return new YmAppData(id); });
}

YmAppStringArray* textList(const std::vector<std::string>& texts) {
  return YmAppStringArray::build(texts, [](const std::string& text) { return new YmAppString(text); });
}

// Zones and ports are asked "from start until now": one past this
// millisecond, so that a row stored right now counts.
uint64_t untilNow() { return static_cast<uint64_t>(ym::nowMs()) + 1; }

}  // namespace

// The user id is read once, here, so the facade stays with that user's database for its whole
// life.
YmAppNetflowAction::YmAppNetflowAction() : YmAppNetflowAction(currentUserId()) {}

YmAppNetflowAction::YmAppNetflowAction(const std::string& userId, DatabaseAccess access)
    : storage_(std::make_unique<NetworkActionStorage>(userId, access)), db_(storage_->db()) {}

YmAppNetflowAction::~YmAppNetflowAction() = default;

AppDataArray* YmAppNetflowAction::getNetflowApps(uint64_t start, uint64_t end) {
  return appList(db_->selectNetflowAppIds(start, end));
}

AppStringArray* YmAppNetflowAction::getNetflowDomains(const std::string& appId, uint64_t start, uint64_t end) {
  return textList(db_->selectNetflowDomains(appId, start, end));
}

AppDataArray* YmAppNetflowAction::getActionApps(uint64_t start, uint64_t end) {
  return appList(db_->selectActionAppIds(start, end));
}

AppStringArray* YmAppNetflowAction::getActionDomains(const std::string& appId, uint64_t start, uint64_t end) {
  return textList(db_->selectActionDomains(appId, start, end));
}

DomainActionArray* YmAppNetflowAction::getDomainActions(const std::string& appId, uint64_t start, uint64_t end) {
  // One element per stored row, not per domain: a domain merged in three windows of the range
  // appears three times.
  return YmDomainActionArray::build(db_->selectDomainActions(appId, start, end),
                                    [](const DomainActionModel& row) { return new YmDomainAction(row); });
}

AppStringArray* YmAppNetflowAction::getDomainZones(const std::string& appId, const std::string& domain,
                                                   uint64_t start) {
  return textList(db_->selectDomainZones(appId, domain, start, untilNow()));
}

// Ports come joined in one text, those seen longest ago first and ten at most: 443 then 80 gives
// "443/80".
AppStringArray* YmAppNetflowAction::getDomainPorts(const std::string& appId, const std::string& domain,
                                                   uint64_t start) {
  // Always one element, an empty text when no port was seen.
  return textList({db_->selectDomainPorts(appId, domain, start)});
}

AppFlowArray* YmAppNetflowAction::getAppFlowTrend(const std::string& appId, uint64_t start, uint64_t end) {
  const auto buckets = trendBuckets(start, end);
  // Every bucket's bytes in one walk over the range's rows (zeros when not
  // open), then the points add them up in order.
  std::vector<FlowRange> ranges;
  for (const TrendBucket& bucket : buckets) ranges.push_back({bucket.lower, bucket.upper});
  std::vector<FlowTotals> totals(ranges.size());
  db_->sumAppFlowInRanges(appId, ranges, trendFromDetail(start, end), totals);
  uint64_t running = 0;
  size_t next = 0;
  return YmAppFlowArray::build(buckets, [&](const TrendBucket& bucket) {
    running += totals[next].send + totals[next].recv;
    ++next;
    return new YmAppFlow(running, bucket.upper);
  });
}

AppNetflowArray* YmAppNetflowAction::getNetflows(const std::string& appId, uint64_t start, uint64_t end) {
  return YmAppNetflowArray::build(db_->selectNetflows(appId, start, end),
                                  [](const NetflowActionModel& row) { return new YmAppNetflow(row); });
}

bool YmAppNetflowAction::getAppSummary(const std::string& appId, uint64_t start, uint64_t end,
                                       AppActionSummary& summary) {
  // Adds to the totals already in `summary`, while the next call overwrites its three fields; pass
  // a fresh summary.
  db_->sumAppActions(appId, start, end, summary);
  db_->queryAppFileDataInc(appId, start, end, summary.app_inc, summary.data_inc, summary.file_count);
  return true;
}

bool YmAppNetflowAction::getDomainSummary(const std::string& appId, const std::string& domain, uint64_t start,
                                          uint64_t end, DomainActionSummary& summary) {
  // Ports are taken from `start` until now; `end` does not limit them.
  summary.ports = db_->selectDomainPorts(appId, domain, start);
  db_->sumDomainActions(appId, domain, start, end, summary);
  // Traffic not merged yet has no aggregate: fall back to the detail rows.
  if (summary.count == 0) summary.count = db_->countDomainConnections(appId, domain, start, end);
  // Tested apart from the count, so either can be filled from detail rows alone. A non-zero value
  // passed in by the caller would suppress this.
  if (summary.duration == 0) summary.duration = db_->sumDomainDuration(appId, domain, start, end);
  return true;
}

void YmAppNetflowAction::clearNetflowsBefore(uint64_t cutoff) { db_->deleteNetflowsBefore(cutoff); }

void YmAppNetflowAction::clearAllBefore(uint64_t cutoff) { db_->deleteAllBefore(cutoff); }

bool YmAppNetflowAction::mergeAppNetflow(const std::string& appId, uint64_t start, uint64_t end,
                                         NetflowSummary& summary) {
  return db_->summarizeAppNetflows(appId, start, end, summary);
}

// The reference is valid only as long as this facade, whose `storage_` owns the database.
NetworkActionDB& YmAppNetflowAction::addinDatabase() { return *db_; }

std::string YmAppNetflowAction::whyUnreadable() {
  const std::optional<sqlite_helper::read_refusal> refusal = db_->whyUnreadable();
  return refusal ? sqlite_helper::describe(*refusal, kSchemaVersion) : std::string();
}

}  // namespace ymnetflowaction
