// Frozen: the object factory and the digest service behind the database's
// key and lock name. The product's table fixes the calls and their
// arguments; the class identifiers, and the position of the registry's and
// the service's one operation after addRef and release, are this system's
// own choice, kept here as they were first made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "refbase.h"

namespace vel {

constexpr uint32_t kClassModuleRegistry = 0x7E100001;
constexpr uint32_t kClassServiceBroker = 0x7E100002;
constexpr uint32_t kClassEventBus = 0x7E100003;
constexpr uint32_t kClassPolicyStore = 0x7E100004;
constexpr uint32_t kClassDigestService = 0x7E200001;
constexpr size_t kDigestOutputUnits = 516;

class ModuleRegistry : public Ym::RefBase {
 public:
  virtual void* getModule(const char* name) = 0;  // 2: an OS module handle, or null

 protected:
  ~ModuleRegistry() = default;
};

class DigestService : public Ym::RefBase {
 public:
  // 2: (data, length in bytes, 1, 0, zero-filled output of 516 units);
  // a negative status is a failure.
  virtual int32_t digest(const void* data, size_t length, int32_t kind, int32_t flags, char16_t* out) = 0;

 protected:
  ~DigestService() = default;
};

}  // namespace vel

extern "C" {
typedef Ym::RefBase* (*FrozenCreateVelObject)(uint32_t classId);
}
