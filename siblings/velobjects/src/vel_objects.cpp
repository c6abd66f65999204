/*
 * Resolves one module name to the base library, loaded on first need; the availability switch
 * hides it without unloading.
 */
#include "vel_objects.h"

#include <cstring>

#include "base_module.h"

namespace ym::siblings {

std::atomic<int32_t> liveVelObjects{0};
std::atomic<bool> moduleAvailable{true};

void* YmModuleRegistry::getModule(const char* name) {
  if (!name || std::strcmp(name, VEL_MODULE_BASE) != 0 || !moduleAvailable.load()) return nullptr;
  return baseModule();
}

}  // namespace ym::siblings
