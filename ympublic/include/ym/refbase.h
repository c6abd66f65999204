// Intrusive reference counting shared by every counted object of the
// product: the add-in's facade and results, tasks, and whatever the sibling
// libraries hand out.
//
// An interface derives from Ym::RefBase; its first two operations are
// addRef and release. An implementation derives from Ym::RefBaseImpl of
// itself (which holds the count) and from its interface, and forwards the
// two operations with YM_REFBASE_IMPL.
//
// The count starts at INITIAL_REF, meaning "never referenced". The first
// addRef leaves it at 1. release destroys the object when it drops the last
// reference, or when the object was never referenced at all, so a freshly
// created object handed to a caller who only releases it does not leak.
#pragma once

#include <atomic>
#include <cstdint>

namespace Ym {

constexpr int32_t INITIAL_REF = 0x10000000;

class RefBase {
 public:
  virtual void addRef() = 0;
  // Returns 1 when this call destroyed the object, otherwise the count
  // before the call.
  virtual int32_t release() = 0;

 protected:
  ~RefBase() = default;  // only release ends a counted object
};

template <class T>
class RefBaseImpl {
 public:
  RefBaseImpl() = default;
  RefBaseImpl(const RefBaseImpl&) = delete;
  RefBaseImpl& operator=(const RefBaseImpl&) = delete;

  virtual ~RefBaseImpl() = default;  // the destroy operation
  virtual void onAddRef() {}
  virtual void onRelease() {}

  // The current count, for tests and diagnostics.
  int32_t refCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  void refBaseAddRef() {
    onAddRef();
    if (count_.fetch_add(1, std::memory_order_acq_rel) == INITIAL_REF) {
      count_.fetch_sub(INITIAL_REF, std::memory_order_acq_rel);
    }
  }

  int32_t refBaseRelease() {
    onRelease();
    const int32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == INITIAL_REF || before == 1) {
      delete this;
      return 1;
    }
    return before;
  }

 private:
  std::atomic<int32_t> count_{INITIAL_REF};
};

}  // namespace Ym

// Implements the two RefBase operations of a class that derives from
// Ym::RefBaseImpl<itself> and from a counted interface.
#define YM_REFBASE_IMPL                                           \
  void addRef() override { this->refBaseAddRef(); }               \
  int32_t release() override { return this->refBaseRelease(); }
