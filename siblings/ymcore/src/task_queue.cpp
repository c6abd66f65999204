#include "task_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_store.h"
#include "ym/platform/process_end.h"

namespace ymcore {
namespace {

using Clock = std::chrono::steady_clock;

// How long the library's unload waits for a worker to end: a task in
// progress gets a while to finish; an idle worker ends at once.
constexpr auto kUnloadGraceBusy = std::chrono::seconds(2);
constexpr auto kUnloadGraceIdle = std::chrono::milliseconds(100);

void logTaskFailure(const std::string& what) {
  const std::string message = "task queue: task threw " + what + " \n";
  writeLogRecord(4, __FILE__, __LINE__, "TaskQueue::run", message.data(), message.size());
}

// Runs one task and releases it; nothing it throws leaves the worker.
void runTask(Ym::Task* task) {
  try {
    task->run();
  } catch (const std::exception& e) {
    logTaskFailure(std::string("an exception: ") + e.what());
  } catch (...) {
    logTaskFailure("an unknown exception");
  }
  task->release();
}

// The state a queue shares with its worker. It outlives the counted queue
// when the worker still runs.
class QueueCore {
 public:
  enum class Stop { afterPosted, afterCurrent };

  void start(std::shared_ptr<QueueCore> self) {
    worker_ = std::thread([self = std::move(self)] { self->work(); });
  }

  void post(Ym::Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A queue that is ending (its last release came from one of its own
    // tasks, or the library unloads) takes nothing new: the task is neither
    // run nor released.
    if (stopping_) return;
    tasks_.push_back(task);
    ++posted_;
    wake_.notify_one();
  }

  uint64_t posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

  bool waitFinished(uint64_t count, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return progress_.wait_until(lock, deadline, [&] { return finished_ >= count || exited_; }) && finished_ >= count;
  }

  void stop(Stop how) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stopping_ = true;
      if (how == Stop::afterCurrent) {
        abandon_ = true;
        wake_.notify_one();
        progress_.wait_for(lock, running_ ? kUnloadGraceBusy : kUnloadGraceIdle, [&] { return exited_; });
      } else {
        wake_.notify_one();
      }
    }
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();  // released by one of its own tasks: it ends after that task
      return;
    }
    bool exited;
    {
      std::lock_guard<std::mutex> state(mutex_);
      exited = exited_;
    }
    if (how == Stop::afterPosted || exited) {
      worker_.join();
    } else {
      worker_.detach();  // a task that does not end; the process's exit ends it
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (abandon_ || tasks_.empty()) break;
      Ym::Task* task = tasks_.front();
      tasks_.pop_front();
      running_ = true;
      lock.unlock();
      runTask(task);
      lock.lock();
      running_ = false;
      ++finished_;
      progress_.notify_all();
    }
    exited_ = true;
    progress_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;      // a task arrived or the queue stops
  std::condition_variable progress_;  // a task finished or the worker ended
  std::deque<Ym::Task*> tasks_;
  uint64_t posted_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
  bool abandon_ = false;
  bool running_ = false;  // a task is in progress
  bool exited_ = false;
  std::mutex joinMutex_;
  std::thread worker_;
};

// The queues alive in this process, for drain and for the library's unload.
class Registry {
 public:
  void add(const std::shared_ptr<QueueCore>& core) {
    std::lock_guard<std::mutex> lock(mutex_);
    cores_[core.get()] = core;
  }
  void remove(QueueCore* core) {
    std::lock_guard<std::mutex> lock(mutex_);
    cores_.erase(core);
  }
  std::vector<std::shared_ptr<QueueCore>> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<QueueCore>> all;
    for (auto& entry : cores_) all.push_back(entry.second);
    return all;
  }

 private:
  std::mutex mutex_;
  std::map<QueueCore*, std::shared_ptr<QueueCore>> cores_;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: queues may end after the unload below
  return *instance;
}

// Stops the workers still running when the library unloads, before the
// code they run is unmapped. When the process's end has already stopped
// them there is nothing left to stop, and their locks may be held for ever
// by a worker that was stopped between two instructions.
struct UnloadStopsQueues {
  ~UnloadStopsQueues() {
    if (ym::os::otherThreadsEndedByExit()) return;
    for (auto& core : registry().snapshot()) {
      core->stop(QueueCore::Stop::afterCurrent);
      registry().remove(core.get());
    }
  }
} unloadStopsQueues;

class YmTaskQueue final : public Ym::RefBaseImpl<YmTaskQueue>, public Ym::TaskQueue {
 public:
  explicit YmTaskQueue(std::shared_ptr<QueueCore> core) : core_(std::move(core)) {}
  ~YmTaskQueue() override {
    core_->stop(QueueCore::Stop::afterPosted);
    registry().remove(core_.get());
  }
  YM_REFBASE_IMPL

  void post(Ym::Task* task) override {
    if (task) core_->post(task);
  }

 private:
  std::shared_ptr<QueueCore> core_;
};

}  // namespace

Ym::TaskQueue* newTaskQueue() {
  auto core = std::make_shared<QueueCore>();
  try {
    core->start(core);
  } catch (const std::exception&) {
    return nullptr;
  }
  registry().add(core);
  return new YmTaskQueue(std::move(core));
}

bool drainTaskQueues(uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::pair<std::shared_ptr<QueueCore>, uint64_t>> targets;
  for (auto& core : registry().snapshot()) {
    const uint64_t posted = core->posted();
    targets.emplace_back(std::move(core), posted);
  }
  bool all = true;
  for (auto& [core, posted] : targets) all = core->waitFinished(posted, deadline) && all;
  return all;
}

}  // namespace ymcore
