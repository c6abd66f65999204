// module.base's exports: its own CreateVELObject, and the control functions
// velobjects forwards to (see src/velbase_exports.h).
#include <cstdint>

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
