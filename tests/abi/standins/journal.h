// What every frozen stand-in shares, one copy in each library: the journal
// of the calls it received ("Class.operation(arguments)", arguments only
// where they do not change from run to run), a counted base with the
// product's counting, and the export that hands the journal to the test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frozen/refbase.h"
#include "ym/platform/export.h"

namespace abi {

class Journal {
 public:
  static Journal& instance() {
    static Journal* journal = new Journal();  // lives as long as the library
    return *journal;
  }
  void add(std::string call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline void record(std::string call) { Journal::instance().add(std::move(call)); }

// The objects handed out per call that are still alive.
inline std::atomic<int32_t>& liveObjects() {
  static std::atomic<int32_t> live{0};
  return live;
}

// The product's counting: the count starts at INITIAL_REF ("never
// referenced"), the first addRef leaves it at 1, and a release that drops
// the last reference, or releases an object never referenced, destroys it.
template <class Interface>
class Counted : public Interface {
 public:
  explicit Counted(bool perCall = true) : perCall_(perCall) {
    if (perCall_) liveObjects().fetch_add(1);
  }
  virtual ~Counted() {
    if (perCall_) liveObjects().fetch_sub(1);
  }
  void addRef() override {
    if (count_.fetch_add(1) == Ym::INITIAL_REF) count_.fetch_sub(Ym::INITIAL_REF);
  }
  int32_t release() override {
    const int32_t before = count_.fetch_sub(1);
    if (before == Ym::INITIAL_REF || before == 1) {
      delete this;
      return 1;
    }
    return before;
  }

 private:
  std::atomic<int32_t> count_{Ym::INITIAL_REF};
  bool perCall_;
};

}  // namespace abi

// Every stand-in's journal and live count, for the test.
#define ABI_JOURNAL_EXPORTS                                                              \
  extern "C" YM_EXPORT void abi_calls(void (*sink)(const char* call, void* context),   \
                                      void* context) {                                 \
    for (const std::string& call : abi::Journal::instance().calls()) sink(call.c_str(), context); \
  }                                                                                      \
  extern "C" YM_EXPORT int32_t abi_live_objects() { return abi::liveObjects().load(); }

// A position the add-in never calls: calling it is recorded as a fault.
#define ABI_UNUSED(owner, slot) \
  void slot() override { abi::record(std::string("UNUSED ") + owner + "." #slot); }
