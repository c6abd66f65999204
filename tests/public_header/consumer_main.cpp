// Drives the consumer with a facade of its own: no add-in is needed to show
// that the declarations are complete and usable, and that the ownership
// rules of the header hold for a caller.
#include <atomic>
#include <cstdio>

#include "consumer.h"

namespace {

// Goes up in the Counted constructor and down on the final release, so a value other than zero at
// the end of main means a reference was not given back.
std::atomic<int> liveObjects{0};

template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  void addRef() override { ++count_; }
  int32_t release() override {
    const int32_t before = count_--;
    if (before <= 1) {
      --liveObjects;
      delete this;
      return 1;
    }
    return before;
  }

 protected:
  // Protected, so an object cannot be deleted through a Counted pointer from outside. Virtual, so
  // that `delete this` also runs ~Trend, which gives the point back.
  virtual ~Counted() = default;

 private:
  int32_t count_ = 0;
};

class Point final : public Counted<ymnetflowaction::AppFlow> {
 public:
  uint64_t flow() const override { return 1; }
  uint64_t time() const override { return 2; }
};

// An array holds one reference on each element and gives it back when it goes.
class Trend final : public Counted<ymnetflowaction::AppFlowArray> {
 public:
  Trend() : point_(new Point) { point_->addRef(); }
  ~Trend() override { point_->release(); }
  int32_t size() const override { return 1; }
  // One element exists, so any index but 0 gives null. The pointer is lent without a new
  // reference, and the caller must not release it.
  ymnetflowaction::AppFlow* at(uint32_t index) const override { return index == 0 ? point_ : nullptr; }

 private:
  Point* point_;
};

// Only the trend and the application summary carry data, since those are what weekOfTraffic uses.
// The other lists answer null, which callers must accept as an empty result.
class Session final : public Counted<ymnetflowaction::AppNetflowAction> {
 public:
  ymnetflowaction::AppDataArray* getNetflowApps(uint64_t, uint64_t) override { return nullptr; }
  ymnetflowaction::AppStringArray* getNetflowDomains(const std::string&, uint64_t, uint64_t) override {
    return nullptr;
  }
  ymnetflowaction::AppDataArray* getActionApps(uint64_t, uint64_t) override { return nullptr; }
  ymnetflowaction::AppStringArray* getActionDomains(const std::string&, uint64_t, uint64_t) override {
    return nullptr;
  }
  ymnetflowaction::DomainActionArray* getDomainActions(const std::string&, uint64_t, uint64_t) override {
    return nullptr;
  }
  ymnetflowaction::AppStringArray* getDomainZones(const std::string&, const std::string&, uint64_t) override {
    return nullptr;
  }
  ymnetflowaction::AppStringArray* getDomainPorts(const std::string&, const std::string&, uint64_t) override {
    return nullptr;
  }
  ymnetflowaction::AppFlowArray* getAppFlowTrend(const std::string&, uint64_t, uint64_t) override {
    // Handed out with a count of 0, so the caller's single release frees the trend and, through
    // it, the point.
    return new Trend;
  }
  ymnetflowaction::AppNetflowArray* getNetflows(const std::string&, uint64_t, uint64_t) override { return nullptr; }
  bool getAppSummary(const std::string&, uint64_t, uint64_t, ymnetflowaction::AppActionSummary& s) override {
    // Adds instead of assigning, so the total is right only if the caller zeroed the summary
    // first. From zero the two fields give 100 + 900 = 1000, the value main expects.
    s.send_flow += 100;
    s.recv_flow += 900;
    return true;
  }
  bool getDomainSummary(const std::string&, const std::string&, uint64_t, uint64_t,
                        ymnetflowaction::DomainActionSummary&) override {
    return true;
  }
  void clearNetflowsBefore(uint64_t) override {}
  void clearAllBefore(uint64_t) override {}
};

ymnetflowaction::AppNetflowAction* openSession() { return new Session; }

}  // namespace

int main() {
  const int64_t total = weekOfTraffic(&openSession, 1'800'000'000'000ull);
  if (total != 1000 || liveObjects != 0) {
    std::fprintf(stderr, "consumer: total %lld, %d objects left\n", static_cast<long long>(total), liveObjects.load());
    return 1;
  }
  std::puts("consumer: ok");
  return 0;
}
