// The library's exports: the product's CreateVELObject and the control API.
#include <atomic>
#include <type_traits>

#include "base_module.h"
#include "vel_objects.h"
#include "velbase_exports.h"
#include "velobjects_control.h"

using namespace ym::siblings;

namespace {

// Silent mode: CreateVELObject hands out nothing.
std::atomic<bool> silent{false};

int32_t baseCounter(const char* name) {
  auto counter = baseModuleFunction<VelbaseCounterFn>(name);
  return counter ? counter() : -1;
}

}  // namespace

extern "C" {

Ym::RefBase* CreateVELObject(uint32_t classId) {
  if (silent.load()) return nullptr;
  switch (classId) {
    case vel::kClassModuleRegistry:
      return new YmModuleRegistry();
    case vel::kClassServiceBroker:
    case vel::kClassEventBus:
    case vel::kClassPolicyStore:
      return new YmPlainVelObject();
    default:
      return nullptr;
  }
}

void velobjects_ctl_setSilent(int32_t on) { silent.store(on != 0); }

void velobjects_ctl_setModuleAvailable(int32_t available) { moduleAvailable.store(available != 0); }

int32_t velobjects_ctl_setDigestFails(int32_t fails) {
  auto set = baseModuleFunction<VelbaseSetDigestFailsFn>(VELBASE_SET_DIGEST_FAILS);
  if (!set) return 0;
  set(fails);
  return 1;
}

int32_t velobjects_ctl_liveObjects() { return liveVelObjects.load(); }
int32_t velobjects_ctl_liveDigestServices() { return baseCounter(VELBASE_LIVE_DIGEST_SERVICES); }
int32_t velobjects_ctl_digestCount() { return baseCounter(VELBASE_DIGEST_COUNT); }

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&CreateVELObject), VelCreateObjectFn>);
