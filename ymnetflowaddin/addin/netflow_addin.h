// The process-wide add-in object behind the four exports.
//
// NetflowAddin owns the serial task queue on which all of the add-in's work
// runs, follows the user centre's sign-ins and sign-outs and the settings
// library's notifications, and holds what a started session keeps open: the
// event-log session, the add-in's own storage facade and the two timers.
//
// It is created on first use and never destroyed: timer threads and the
// sibling libraries' observer threads may call into it until the process
// ends.
//
// Threads. The exports run on host threads, the observer operations on the
// user centre's and notification centre's threads; all of them only post
// work. Every task runs on the queue's single worker, one at a time in
// posting order. The facade slot is the one piece of state shared between
// host threads and the worker, and it is guarded by its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ym/task.h"
#include "ymconfig/ymconfig.h"
#include "ymcore/ymcore.h"
#include "ymusers/usercenter.h"

struct RealtimeFlowInc;

namespace ymevents {
class EventQuerySession;
}

namespace ymnetflowaction {

class ThreadTimer;
class YmAppNetflowAction;

class NetflowAddin final : public uc::UserStateObserverBase, public NC::Observer {
 public:
  // The one object of the process, constructed on first use.
  static NetflowAddin& instance();

  NetflowAddin(const NetflowAddin&) = delete;
  NetflowAddin& operator=(const NetflowAddin&) = delete;

  // Posts a closure to the task queue; nothing when there is no queue.
  template <class F>
  void post(F&& body) {
    if (!queue_) return;
    queue_->post(Ym::makeTask(std::forward<F>(body)));
  }

  // Post the start and the stop task.
  void start();
  void stop();

  // Host side of the export: reads the published increments on the calling
  // thread and posts them as one ingestion task.
  void updateNetflow();

  // Posts a merge task whose window closes at `end` (exclusive).
  void merge(int64_t end);

  // Posts an application-file pass.
  void postFilePass();

  // The add-in's own facade over the current user's database, created when
  // there is none and a user is signed in; null otherwise. The caller's copy
  // keeps the facade alive across a concurrent closeDb().
  std::shared_ptr<YmAppNetflowAction> getAppNetflowAction();

  // Closes the event-log session and lets go of the facade. Worker only.
  void closeDb();

  // Opens the event-log session of `userId`; true when one is open
  // afterwards. Worker only.
  bool openEventDb(const std::string& userId);

  // The open event-log session, opened first when there is none and a user
  // is signed in; null when that fails. Worker only; the add-in keeps the
  // reference.
  ymevents::EventQuerySession* eventLogSession();

  // 1 between a start task that found a user and the next stop task.
  uint8_t started() const { return started_.load(std::memory_order_acquire); }

  // For testing: how many merges were asked for so far, and the end of the
  // latest.
  uint64_t mergeRequests() const { return mergeRequests_.load(std::memory_order_acquire); }
  int64_t lastMergeEnd() const { return lastMergeEnd_.load(std::memory_order_acquire); }

  // uc::IUserStateObserver
  void onUserLogin(uc::IUser* user) override;
  void onUserLogout(uc::IUser* user) override;
  // NC::Observer
  void onNotify(NC::Notification* notification) override;

 private:
  // Holds at most one reference to an event-log session.
  struct EventLogHolder {
    ymevents::EventQuerySession* session = nullptr;
  };

  NetflowAddin();
  ~NetflowAddin() = delete;  // lives until the process ends

  void registerObservers();

  // Task bodies, run on the worker.
  void startTask();
  void stopTask();
  void ingestTask(const std::vector<RealtimeFlowInc>& batch);

  // The hourly timers (netflow_addin_timers.cpp): the start task installs
  // them, the stop task ends them.
  void installTimers();
  void endTimers();
  // Bodies of the application-file task (netflow_addin_file_pass.cpp) and
  // of the merge task (netflow_addin_merge.cpp).
  void updateFileInc();
  void runMerge(int64_t end);

  std::shared_ptr<ThreadTimer> mergeTimer_;    // empty until a start task installs one
  std::shared_ptr<ThreadTimer> appFileTimer_;  // likewise
  Ym::TaskQueue* queue_ = nullptr;             // one reference; null without the base library
  std::unique_ptr<EventLogHolder> eventLog_;   // null while no event log is open
  std::atomic<uint8_t> started_{0};            // changed by exchange on the worker only
  std::mutex facadeLock_;                      // guards facade_
  std::shared_ptr<YmAppNetflowAction> facade_;  // the add-in's own facade; empty when closed
  std::atomic<uint64_t> mergeRequests_{0};
  std::atomic<int64_t> lastMergeEnd_{0};
};

}  // namespace ymnetflowaction
