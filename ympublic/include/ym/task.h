// Work posted to a task queue: a counted object with one more operation.
#pragma once

#include <utility>

#include "ym/refbase.h"

namespace Ym {

class Task : public RefBase {
 public:
  virtual void run() = 0;

 protected:
  ~Task() = default;
};

// A task that runs one lambda, holding its captures by value.
template <class F>
class __TaskClosure final : public RefBaseImpl<__TaskClosure<F>>, public Task {
 public:
  explicit __TaskClosure(F body) : body_(std::move(body)) {}
  YM_REFBASE_IMPL
  void run() override { body_(); }

 private:
  F body_;
};

// A new closure with its count at INITIAL_REF: whoever receives it owns it
// and ends it with release (the task queue does so after running it).
template <class F>
Task* makeTask(F&& body) {
  return new __TaskClosure<std::decay_t<F>>(std::forward<F>(body));
}

}  // namespace Ym
