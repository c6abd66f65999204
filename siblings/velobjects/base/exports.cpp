// module.base's exports: its own CreateVELObject, and the control functions
// velobjects forwards to (see src/velbase_exports.h).
#include <cstdint>
#include <type_traits>

#include "digest_service.h"
#include "ym/platform/export.h"

using namespace ym::siblings;

extern "C" {

YM_EXPORT Ym::RefBase* CreateVELObject(uint32_t classId) {
  return classId == vel::kClassDigestService ? new YmDigestService() : nullptr;
}

YM_EXPORT void velbase_ctl_setDigestFails(int32_t fails) { digestFails.store(fails != 0); }
YM_EXPORT int32_t velbase_ctl_liveDigestServices() { return liveDigestServices.load(); }
YM_EXPORT int32_t velbase_ctl_digestCount() { return digestCalls.load(); }

}  // extern "C"

// The exports have exactly the call forms the product's callers use.
static_assert(std::is_same_v<decltype(&CreateVELObject), VelCreateObjectFn>);
