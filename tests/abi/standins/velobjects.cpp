// The object factory, built from the frozen table alone. Its module
// registry names this same library as "module.base", whose CreateVELObject
// also makes the digest service: a fixed 64-bit digest of the bytes, as
// sixteen upper-case hexadecimal digits.
#include <cstdio>
#include <cstring>
#include <string>

#include "frozen/velobjects.h"
#include "journal.h"

namespace {

void* baseModule = nullptr;

class Plain final : public abi::Counted<Ym::RefBase> {
 public:
  Plain() : Counted(false) {}
};

class Registry final : public abi::Counted<vel::ModuleRegistry> {
 public:
  Registry() : Counted(false) {}
  void* getModule(const char* name) override {
    abi::record(std::string("ModuleRegistry.getModule(") + (name ? name : "null") + ")");
    return name && std::strcmp(name, "module.base") == 0 ? baseModule : nullptr;
  }
};

class Digest final : public abi::Counted<vel::DigestService> {
 public:
  int32_t digest(const void* data, size_t length, int32_t kind, int32_t flags, char16_t* out) override {
    abi::record("DigestService.digest(" + std::to_string(kind) + "," + std::to_string(flags) + ")");
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) out[i] = static_cast<char16_t>(digits[(hash >> (60 - 4 * i)) & 0xF]);
    out[16] = 0;
    return 0;
  }
};

}  // namespace

extern "C" {

YM_EXPORT Ym::RefBase* CreateVELObject(uint32_t classId) {
  char name[16];
  std::snprintf(name, sizeof name, "0x%08X", classId);
  abi::record(std::string("CreateVELObject(") + name + ")");
  Ym::RefBase* made = nullptr;
  switch (classId) {
    case vel::kClassModuleRegistry:
      made = static_cast<vel::ModuleRegistry*>(new Registry());
      break;
    case vel::kClassServiceBroker:
    case vel::kClassEventBus:
    case vel::kClassPolicyStore:
      made = new Plain();
      break;
    case vel::kClassDigestService:
      made = static_cast<vel::DigestService*>(new Digest());
      break;
  }
  if (made) made->addRef();  // one reference for the caller
  return made;
}

// The handle the registry gives for "module.base": this library's own.
YM_EXPORT void abi_velobjects_set_base(void* module) { baseModule = module; }

}  // extern "C"

ABI_JOURNAL_EXPORTS
