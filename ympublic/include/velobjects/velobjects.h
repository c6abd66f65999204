// The object factory, velobjects.dll (and ymsafety.dll, only ever looked
// up), with its module "module.base" that carries the digest service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ym/platform/text.h"
#include "ym/refbase.h"

#define VELOBJECTS_MODULE YM_W("velobjects.dll")
#define YMSAFETY_MODULE YM_W("ymsafety.dll")
#define VEL_MODULE_BASE "module.base"

namespace vel {

// Class identifiers understood by CreateVELObject.
enum ClassId : uint32_t {
  kClassSafetyObject = 0x5AF30001,   // ymsafety.dll's object (unused here)
  kClassModuleRegistry = 0x7E100001, // velobjects.dll: the module registry
  kClassServiceBroker = 0x7E100002,  // velobjects.dll: further objects the
  kClassEventBus = 0x7E100003,       //   holder keeps but this system never
  kClassPolicyStore = 0x7E100004,    //   uses
  kClassDigestService = 0x7E200001,  // module.base: the digest service
};

// A module the registry knows: an OS module handle, from which the export
// "CreateVELObject" is taken.
class ModuleRegistry : public Ym::RefBase {
 public:
  // The handle of a module by name, or null.
  virtual void* getModule(const char* name) = 0;

 protected:
  ~ModuleRegistry() = default;
};

// The room, in UTF-16 units, of the buffer a digest is written into.
inline constexpr size_t kDigestOutputUnits = 516;

class DigestService : public Ym::RefBase {
 public:
  // Digest of `length` bytes at `data`, written as a zero-terminated UTF-16
  // text into `out`, a zero-filled buffer of kDigestOutputUnits units: the
  // text and its terminator stay within them. `kind` 1 is the only kind
  // used; `flags` 0. A negative status means failure.
  virtual int32_t digest(const void* data, size_t length, int32_t kind, int32_t flags, ym::wchar* out) = 0;

 protected:
  ~DigestService() = default;
};

}  // namespace vel

extern "C" {
// Creates an object of a class; the result is counted with one reference
// for the caller (null when the class is unknown).
typedef Ym::RefBase* (*VelCreateObjectFn)(uint32_t classId);
}
