// Delivers callbacks one at a time, in posting order, on a thread of its
// own: the way the product's centres call their observers.
//
// The thread starts with the first post and never ends, so a dispatcher is
// created once and never destroyed (its owner leaks it on purpose: at process
// exit the thread may still be waiting on it). Header-only because the user
// centre and the notification centre each carry their own copy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "ym/platform/env.h"

namespace ym::siblings {

class SerialDispatcher {
 public:
  // Queues `work`; returns at once. When no thread can be started the work
  // runs on the caller's thread instead, so nothing is ever lost.
  void post(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++posted_;
    if (!started_) {
      started_ = true;
      try {
        ym::os::env().startDetachedThread([this] { run(); });
      } catch (...) {
        runsInline_ = true;
      }
    }
    if (runsInline_) {
      lock.unlock();
      deliver(work);
      lock.lock();
      ++delivered_;
      idle_.notify_all();
      return;
    }
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }

  // Waits until everything posted before this call was delivered; false when
  // `timeoutMs` passed first. Called from the dispatcher's own thread it
  // can only time out.
  bool flush(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t target = posted_;
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return delivered_ >= target; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      deliver(work);
      lock.lock();
      ++delivered_;
      idle_.notify_all();
    }
  }

  // An observer that throws must not end the thread or the caller.
  static void deliver(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  uint64_t posted_ = 0;
  uint64_t delivered_ = 0;
  bool started_ = false;
  bool runsInline_ = false;
};

}  // namespace ym::siblings
