// The classes of velobjects.dll: the module registry and three objects the
// product's holder keeps without using them.
#pragma once

#include <atomic>
#include <cstdint>

#include "velobjects/velobjects.h"

namespace ym::siblings {

extern std::atomic<int32_t> liveVelObjects;
extern std::atomic<bool> moduleAvailable;

class YmModuleRegistry final : public Ym::RefBaseImpl<YmModuleRegistry>, public vel::ModuleRegistry {
 public:
  YmModuleRegistry() { ++liveVelObjects; }
  ~YmModuleRegistry() override { --liveVelObjects; }
  YM_REFBASE_IMPL
  // Knows one module, "module.base".
  void* getModule(const char* name) override;
};

// An object with nothing but its count.
class YmPlainVelObject final : public Ym::RefBaseImpl<YmPlainVelObject>, public Ym::RefBase {
 public:
  YmPlainVelObject() { ++liveVelObjects; }
  ~YmPlainVelObject() override { --liveVelObjects; }
  YM_REFBASE_IMPL
};

}  // namespace ym::siblings
