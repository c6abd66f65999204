// Owns one reference to a counted object and releases it when it goes, so
// that an exception on the way cannot leak what a caller received.
#pragma once

#include <utility>

namespace Ym {

template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over a reference the caller already owns (a new result, or one
  // the caller added itself). Null is allowed.
  static RefPtr adopt(T* object) {
    RefPtr p;
    p.object_ = object;
    return p;
  }
  ~RefPtr() { reset(); }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  RefPtr(const RefPtr&) = delete;
  RefPtr& operator=(const RefPtr&) = delete;

  void reset() {
    if (object_) std::exchange(object_, nullptr)->release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace Ym
