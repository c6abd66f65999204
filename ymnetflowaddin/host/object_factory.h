// The process-wide holder of the object-factory objects, and the digest
// service reached through them.
//
// velobjects.dll and ymsafety.dll are only ever used when something else has
// loaded them; the holder never loads a library. Before every digest it
// brings its objects up to date (creating what is missing), then asks the
// module registry for "module.base" and that module for a digest service,
// which it releases after the one call.
//
// Thread safety: one digest at a time in the whole process; concurrent
// callers wait for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "velobjects/velobjects.h"
#include "ym/platform/text.h"
#include "ym/refbase.h"

namespace ymnetflowaction {

class ObjectFactory {
 public:
  // Created on first use, never destroyed: digests may be asked for while
  // the process ends.
  static ObjectFactory& instance();

  // The digest text of `length` bytes at `data`. False (and `out` emptied)
  // when the service is unavailable or reports failure.
  bool makeDigest(const void* data, size_t length, ym::wstring& out);

  ObjectFactory(const ObjectFactory&) = delete;
  ObjectFactory& operator=(const ObjectFactory&) = delete;

 private:
  ObjectFactory() = default;
  ~ObjectFactory() = default;

  void refresh();
  void refreshSafetyObject();
  void refreshVelObjects();
  // A new digest service of module.base, or null.
  vel::DigestService* createDigestService();

  // The four classes of velobjects.dll the holder keeps, in creation order;
  // the first is the module registry.
  static constexpr uint32_t kVelClasses[4] = {vel::kClassModuleRegistry, vel::kClassServiceBroker,
                                              vel::kClassEventBus, vel::kClassPolicyStore};

  std::mutex mutex_;                       // serialises refresh and digest
  Ym::RefBase* safetyObject_ = nullptr;    // from ymsafety.dll
  Ym::RefBase* velObjects_[4] = {};        // from velobjects.dll, kVelClasses order
  std::vector<Ym::RefBase*> retired_;      // held when velobjects.dll went away
};

}  // namespace ymnetflowaction
