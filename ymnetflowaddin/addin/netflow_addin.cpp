/*
 * Ties the add-in's work to the signed-in user's session. Login, logout and merge-now events
 * arrive through observers and, like the batches of flow increments, are handed to post as
 * closures instead of being worked on in the callback. The start task opens the event log and the
 * storage facade for the user, and the stop task closes them again. started_ keeps starts and
 * stops paired, and facadeLock_ guards the shared facade slot.
 */
#include "addin/netflow_addin.h"

#include "addin/escape_guard.h"
#include "addin/facade_factory.h"
#include "tasks/flow_ingestion.h"
#include "host/current_user.h"
#include "query/ym_app_netflow_action.h"
#include "storage/network_action_db.h"
#include "addin/start_settings.h"
#include "ym/clock.h"
#include "ym/platform/once.h"
#include "ymcore/siblings.h"
#include "ymcore/ymlog.h"
#include "ymevents/ymevents.h"
#include "ymnetflow/ymnetflowdata.h"
#include "ymnetflowaction/merge_notification.h"

namespace ymnetflowaction {
namespace {

using ym::log::kInfo;

ym::os::OnceFlag instanceOnce;
NetflowAddin* theInstance = nullptr;

// The notification centre of the process, asked for once.
NC::NotificationCenter* notificationCenter() {
  // The first result is kept even when it is null, so a failed lookup is not tried again.
  static NC::NotificationCenter* const cached = [] {
    auto get = ym::siblingFunction<YmGetNotificationCenterFn>(YMCONFIG_MODULE, "GetNotificationCenter");
    return get ? get() : nullptr;
  }();
  return cached;
}

}  // namespace

NetflowAddin& NetflowAddin::instance() {
  // Intentionally never deleted (see the header).
  ym::os::runOnce(instanceOnce, [] { theInstance = new NetflowAddin; });
  return *theInstance;
}

// Observers are registered last because a callback may arrive at once and needs queue_ to be set.
NetflowAddin::NetflowAddin() {
  auto createTaskQueue = ym::coreFunction<YmCreateTaskQueueFn>("createTaskQueue");
  queue_ = createTaskQueue ? createTaskQueue(1) : nullptr;
  if (queue_) queue_->addRef();
  registerObservers();
}

void NetflowAddin::registerObservers() {
  auto getUserCenter = ym::siblingFunction<UcGetUserCenterFn>(YMUSERS_MODULE, "GetUserCenter");
  if (uc::UserCenter* center = getUserCenter ? getUserCenter() : nullptr) {
    if (uc::IUserStateSubject* subject = center->userStateSubject()) subject->addObserver(this);
  }
  if (NC::NotificationCenter* notifications = notificationCenter()) notifications->addObserver(this);
}

void NetflowAddin::start() {
  post([this] { startTask(); });
}

void NetflowAddin::stop() {
  post([this] { stopTask(); });
}

void NetflowAddin::merge(int64_t end) {
  lastMergeEnd_.store(end, std::memory_order_release);
  // Raised after the end is stored, so a reader that acquires the new count also sees this end or
  // a later one.
  mergeRequests_.fetch_add(1, std::memory_order_acq_rel);
  post([this, end] { runMerge(end); });
}

void NetflowAddin::startTask() {
  const std::string userId = currentUserId();
  // Checked before started_ is set, so a start without a user leaves the flag at 0 and a later
  // login can still start.
  if (userId.empty()) {
    YM_LOG_AS(kInfo, "NetflowAddin::start", "NetflowAddin::start currentUserId is empty!!");
    return;
  }
  // Of two starts in a row, the first gets 0 back and goes on; the second gets 1 and leaves.
  if (started_.exchange(1, std::memory_order_acq_rel) == 1) return;
  // getAppNetflowAction does not look at started_, so a facade may already exist from before this
  // start; it is dropped first.
  closeDb();
  openEventDb(userId);
  getAppNetflowAction();
  const int64_t now = initialiseSettingKeys(userId);
  installTimers();
  postFilePass();
  merge(now + 1);
}

void NetflowAddin::stopTask() {
  if (started_.exchange(0, std::memory_order_acq_rel) == 0) return;
  endTimers();
  closeDb();
}

// Null when nobody is signed in or creation failed; the next call tries again. The returned copy
// keeps the facade alive even if closeDb empties the slot meanwhile.
std::shared_ptr<YmAppNetflowAction> NetflowAddin::getAppNetflowAction() {
  // Creation happens under the lock, so two threads that both find the slot
  // empty still make only one facade.
  std::lock_guard<std::mutex> hold(facadeLock_);
  if (!facade_ && !currentUserId().empty()) {
    if (YmAppNetflowAction* created = newAppNetflowAction()) {
      // The add-in's writes queue at the lock beside the sessions' turns.
      created->addinDatabase().setTakesTurns(false);
      facade_.reset(created, destroyAppNetflowAction);
    }
  }
  return facade_;
}

void NetflowAddin::closeDb() {
  if (eventLog_) {
    if (eventLog_->session) eventLog_->session->release();
    eventLog_.reset();
    YM_LOG_AS(kInfo, "NetflowAddin::closeDb", "close log db ");
  }
  std::shared_ptr<YmAppNetflowAction> closing;
  {
    std::lock_guard<std::mutex> hold(facadeLock_);
    // Only the swap needs the lock; the facade is let go after it is released, so its destruction
    // does not hold up other callers.
    closing.swap(facade_);
  }
  if (closing) {
    // Destroyed here unless a host thread still works with it; then it goes
    // when that thread lets go of its copy.
    closing.reset();
    YM_LOG_AS(kInfo, "NetflowAddin::closeDb", "close app netflow action db ");
  }
}

void NetflowAddin::updateNetflow() {
  if (currentUserId().empty()) return;
  std::vector<RealtimeFlowInc> batch;
  YmNetFlowData::instance().getRealtimeNetFlowInc(batch);
  if (batch.empty() || !getAppNetflowAction()) return;
  post([this, batch = std::move(batch)] { ingestTask(batch); });
}

void NetflowAddin::ingestTask(const std::vector<RealtimeFlowInc>& batch) {
  std::shared_ptr<YmAppNetflowAction> facade;
  // The user is checked again because they may have signed out while the batch waited, and
  // getAppNetflowAction would still return an existing facade.
  if (!currentUserId().empty()) facade = getAppNetflowAction();
  if (!facade) {
    YM_LOG_AS(kInfo, "NetflowAddin::updateNetflow", "NetflowAddin::postTask return action");
    return;
  }
  ingestBatch(batch, *facade);
}

void NetflowAddin::onUserLogin(uc::IUser* user) {
  runGuarded("NetflowAddin::onUserLogin", [this, user] {
    if (user && user->userId()) start();
  });
}

void NetflowAddin::onUserLogout(uc::IUser*) {
  runGuarded("NetflowAddin::onUserLogout", [this] { stop(); });
}

void NetflowAddin::onNotify(NC::Notification* notification) {
  runGuarded("NetflowAddin::onNotify", [this, notification] {
    if (notification && notification->id() == kMergeNowNotification) merge(ym::nowMs() + 1);
  });
}

}  // namespace ymnetflowaction
