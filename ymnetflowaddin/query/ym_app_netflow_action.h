// The query facade over one user's history: each operation runs the
// database operations behind it and hands the answer out as new result
// objects (query/ym_result_array.h) that the caller owns.
//
// The host gets one from openQuerySession and ends it with release; the
// add-in keeps one of its own and deletes it directly. There is no lock of
// the facade's own: every database operation takes the cross-process lock
// for itself, so any number of threads may call one facade, and the
// composite operations (trend and summaries) are not atomic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/database_access.h"
#include "ym/refbase.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace ymnetflowaction {

class NetworkActionDB;
class NetworkActionStorage;

class YmAppNetflowAction final : public Ym::RefBaseImpl<YmAppNetflowAction>, public AppNetflowAction {
 public:
  YM_REFBASE_IMPL

  // Prepares the signed-in user's database; the file opens at the first
  // operation.
  YmAppNetflowAction();
  // Prepares the database of `userId` (empty: nothing ever opens), for the
  // add-in's own use or for a reader that never writes (DatabaseAccess).
  explicit YmAppNetflowAction(const std::string& userId, DatabaseAccess access = DatabaseAccess::AddIn);
  // Closes the database. Nobody may be inside an operation any more.
  ~YmAppNetflowAction() override;

  // Each list comes in the order ymnetflowaction/appnetflowaction.h gives
  // it, that of the database operation behind it (storage/network_action_db.h).
  AppDataArray* getNetflowApps(uint64_t start, uint64_t end) override;
  AppStringArray* getNetflowDomains(const std::string& appId, uint64_t start, uint64_t end) override;
  AppDataArray* getActionApps(uint64_t start, uint64_t end) override;
  AppStringArray* getActionDomains(const std::string& appId, uint64_t start, uint64_t end) override;
  DomainActionArray* getDomainActions(const std::string& appId, uint64_t start, uint64_t end) override;
  AppStringArray* getDomainZones(const std::string& appId, const std::string& domain, uint64_t start) override;
  AppStringArray* getDomainPorts(const std::string& appId, const std::string& domain, uint64_t start) override;
  AppFlowArray* getAppFlowTrend(const std::string& appId, uint64_t start, uint64_t end) override;
  AppNetflowArray* getNetflows(const std::string& appId, uint64_t start, uint64_t end) override;
  bool getAppSummary(const std::string& appId, uint64_t start, uint64_t end, AppActionSummary& summary) override;
  bool getDomainSummary(const std::string& appId, const std::string& domain, uint64_t start, uint64_t end,
                        DomainActionSummary& summary) override;
  void clearNetflowsBefore(uint64_t cutoff) override;
  void clearAllBefore(uint64_t cutoff) override;

  // For testing: one application's detail totals in [start, end) (adds the
  // flows and the duration, assigns the connection count); false when the
  // database is not open. The merge itself sums its whole window in one
  // pass (tasks/merge_netflow.cpp) and does not call it.
  bool mergeAppNetflow(const std::string& appId, uint64_t start, uint64_t end, NetflowSummary& summary);

  // The write path: the database behind this facade, for the add-in's own
  // tasks that write in batches (ingestion, the merge's window commit, the
  // file pass) and read what the facade's interface does not offer. Only
  // the add-in's own facade is used so, only on the task queue's worker
  // (tests and benchmarks aside); it is not part of AppNetflowAction, so a
  // host's session never reaches it. There is no lock to take first: every
  // operation of NetworkActionDB takes the cross-process lock for itself.
  NetworkActionDB& addinDatabase();

  // A reader's facade: opens the file now and says, in one sentence, why
  // it cannot be read as it is ("it is damaged: ..."); empty when it can.
  // Always empty for the add-in's own.
  std::string whyUnreadable();

 private:
  std::unique_ptr<NetworkActionStorage> storage_;
  NetworkActionDB* db_;  // owned by storage_
};

}  // namespace ymnetflowaction
