/*
 * Checks the task queue that createTaskQueue(1) hands out: posting order, the release of tasks,
 * exceptions, draining and what the last release does. Fixture tests share the set-up of one
 * referenced queue, while the lifetime tests make their own because ending it is their subject.
 * Tasks write to plain locals of the test from the worker thread, so a test first drains, joins or
 * passes a gate and only then reads them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ym/task.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

constexpr uint32_t kPatience = 10000;  // ms; only ever reached when something is broken

// A queue held for the test, released at its end.
class TaskQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ymcore_ctl_reset();
    ymcore_ctl_clear_log();
    queue_ = createTaskQueue(1);
    ASSERT_NE(queue_, nullptr);
    // Pairs with the release in TearDown. A new queue starts unreferenced, so after this one
    // addRef a single release ends it.
    queue_->addRef();
  }
  void TearDown() override {
    // gtest calls TearDown even when the assertion in SetUp failed, and then queue_ is still null.
    if (queue_) queue_->release();
  }
  Ym::TaskQueue* queue_ = nullptr;
};

// Records what happens to it, so that a test sees run and release in order.
class RecordingTask final : public Ym::Task {
 public:
  RecordingTask(std::vector<std::string>& events, std::mutex& mutex, int id)
      : events_(events), mutex_(mutex), id_(id) {}
  void addRef() override { note("addRef"); }
  int32_t release() override {
    note("release");
    // The note has to come first, since it reads members that are gone after the delete.
    delete this;
    return 1;
  }
  void run() override { note("run"); }

 private:
  void note(const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::to_string(id_) + ":" + what);
  }
  std::vector<std::string>& events_;
  std::mutex& mutex_;
  int id_;
};

// A gate a task can wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    // Notifying under the mutex keeps a waiter inside pass() until notify_all has returned, which
    // matters where the waiter destroys the gate next, as the main thread does with `finished`
    // below.
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate lets a gate that is already open pass at once, so the order of open() and
    // pass() does not matter.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_F(TaskQueueTest, RunsTasksOneAtATimeInPostingOrderOnItsOwnThread) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue_->post(Ym::makeTask([&, i] {
      // fetch_add gives the count before the addition, so anything but 0 means another task is
      // inside.
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      running.fetch_sub(1);
    }));
  }
  ASSERT_TRUE(ymcore_ctl_drain(kPatience));

  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(TaskQueueTest, RunsEachTaskOnceThenReleasesIt) {
  std::vector<std::string> events;
  std::mutex mutex;
  for (int i = 0; i < 3; ++i) queue_->post(new RecordingTask(events, mutex, i));
  ASSERT_TRUE(ymcore_ctl_drain(kPatience));

  std::lock_guard<std::mutex> lock(mutex);
  // No addRef shows up: post() takes over the caller's task as it is, and one release follows each
  // run before the next task starts.
  EXPECT_EQ(events, (std::vector<std::string>{"0:run", "0:release", "1:run", "1:release", "2:run", "2:release"}));
}

TEST_F(TaskQueueTest, ReleasesTheClosureAndItsCaptures) {
  auto capture = std::make_shared<int>(7);
  std::weak_ptr<int> watch = capture;
  queue_->post(Ym::makeTask([capture] { (void)*capture; }));
  // Drops the test's own share, so that the closure's copy alone keeps the int alive.
  capture.reset();
  ASSERT_TRUE(ymcore_ctl_drain(kPatience));
  EXPECT_TRUE(watch.expired());
}

TEST_F(TaskQueueTest, LogsAThrowingTaskAndGoesOn) {
  struct Case {
    std::function<void()> body;
    const char* logged;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disk on fire"); }, "task threw an exception: disk on fire"},
      {[] { throw 42; }, "task threw an unknown exception"},
  };
  for (const Case& c : cases) {
    ymcore_ctl_clear_log();
    bool after = false;
    queue_->post(Ym::makeTask(c.body));
    queue_->post(Ym::makeTask([&] { after = true; }));
    ASSERT_TRUE(ymcore_ctl_drain(kPatience));
    EXPECT_TRUE(after) << c.logged;
    const std::string log = ymcore_ctl_recent_log();
    // rfind from position 0 can match only at the very start, so the log must begin with 4 and a
    // tab.
    EXPECT_EQ(log.rfind("4\t", 0), 0u) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

TEST_F(TaskQueueTest, DrainWaitsForWhatWasPostedBeforeIt) {
  Gate gate;
  std::atomic<bool> done{false};
  queue_->post(Ym::makeTask([&] {
    gate.pass();
    done = true;
  }));
  EXPECT_FALSE(ymcore_ctl_drain(20));  // the task is held at the gate
  EXPECT_FALSE(done);
  gate.open();
  EXPECT_TRUE(ymcore_ctl_drain(kPatience));
  EXPECT_TRUE(done);
}

TEST(TaskQueueDrain, WithNothingPostedReturnsAtOnce) { EXPECT_TRUE(ymcore_ctl_drain(0)); }

TEST(TaskQueueLifetime, LastReleaseRunsWhatWasPostedThenEnds) {
  Ym::TaskQueue* queue = createTaskQueue(1);
  ASSERT_NE(queue, nullptr);
  queue->addRef();
  Gate gate;
  std::vector<int> ran;
  queue->post(Ym::makeTask([&] { gate.pass(); }));
  for (int i = 0; i < 5; ++i) queue->post(Ym::makeTask([&, i] { ran.push_back(i); }));
  // release() blocks until the worker is done, and the worker waits at the gate, so another thread
  // has to open it.
  std::thread opener([&] { gate.open(); });
  queue->release();  // joins the worker
  opener.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskQueueLifetime, ATaskMayDropTheLastReference) {
  Ym::TaskQueue* queue = createTaskQueue(1);
  ASSERT_NE(queue, nullptr);
  queue->addRef();
  Gate bothPosted;
  Gate finished;
  bool later = false;
  queue->post(Ym::makeTask([&, queue] {
    // Holds the release back until the second task is in; otherwise the queue could end before the
    // test posts to it.
    bothPosted.pass();
    queue->release();  // the queue ends here, with a task still waiting
  }));
  queue->post(Ym::makeTask([&] {
    later = true;
    finished.open();
  }));
  bothPosted.open();
  // This thread joins nothing here, so the gate tells when `later` may be read.
  finished.pass();
  EXPECT_TRUE(later);
}

TEST(TaskQueueLifetime, OnlyKindOneExistsAndNullTasksAreIgnored) {
  EXPECT_EQ(createTaskQueue(0), nullptr);
  EXPECT_EQ(createTaskQueue(2), nullptr);
  Ym::TaskQueue* queue = createTaskQueue(1);
  ASSERT_NE(queue, nullptr);
  queue->post(nullptr);
  EXPECT_TRUE(ymcore_ctl_drain(kPatience));
  queue->release();  // never referenced: the first release ends it
}

// The library's unload stops a queue that is still alive when the process
// ends: at once when idle, after a short grace when its task is stuck, and
// nothing behind the stuck task runs.
TEST(TaskQueueLifetime, AProcessEndsCleanlyWithAQueueAlive) {
  for (const char* state : {"idle", "busy"}) {
    const std::string command = std::string("\"") + YMCORE_STORE_PEER + "\" exit-with-queue " + state;
    EXPECT_EQ(std::system(command.c_str()), 0) << state;
  }
}

}  // namespace
