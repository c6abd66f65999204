// Named shared-memory regions (see shared_object.h for their lifetime).
//
// A region still open when the process ends is let go as its close would let
// go of it, so that its name and contents do not outlive the last process
// that held it. Its mapping stays for threads that still run.
#include <mutex>
#include <unordered_set>

#include "errors.h"
#include "posix_env.h"
#include "shared_object.h"
#include "shared_object_names.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER

class MappedRegion;

// The regions open in this process.
class OpenRegions {
 public:
  void add(MappedRegion* region) {
    std::lock_guard<std::mutex> hold(lock_);
    regions_.insert(region);
  }
  void remove(MappedRegion* region) {
    std::lock_guard<std::mutex> hold(lock_);
    regions_.erase(region);
  }
  void releaseAll();

 private:
  std::mutex lock_;
  std::unordered_set<MappedRegion*> regions_;
};

OpenRegions& openRegions() {
  static OpenRegions* regions = new OpenRegions;  // outlives every region
  return *regions;
}

class MappedRegion final : public SharedRegion {
 public:
  MappedRegion(std::string objectName, const SharedObject& object)
      : objectName_(std::move(objectName)), object_(object) {
    openRegions().add(this);
  }
  ~MappedRegion() override {
    openRegions().remove(this);
    closeSharedObject(objectName_, object_);
  }
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;

  void* data() override { return object_.data; }
  size_t size() const override { return object_.size; }
  bool created() const override { return object_.fresh; }

  // Called with the registry's lock held.
  void releaseAtExit() { posix::releaseAtExit(objectName_, object_); }

 private:
  std::string objectName_;
  SharedObject object_;
};

void OpenRegions::releaseAll() {
  std::lock_guard<std::mutex> hold(lock_);
  for (MappedRegion* region : regions_) region->releaseAtExit();
}

struct ReleaseRegionsAtExit {
  ~ReleaseRegionsAtExit() { openRegions().releaseAll(); }
} releaseRegionsAtExit;

}  // namespace

std::unique_ptr<SharedRegion> PosixEnv::openSharedRegion(wstring_view name, size_t size) {
  if (size == 0 || size > static_cast<size_t>(INT64_MAX)) {
    failWithCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string objectName = regionObjectName(name);
  SharedObjectRequest request;
  request.size = size;
  SharedObject object;
  if (!openSharedObject(objectName, request, nullptr, object)) return nullptr;
  return std::make_unique<MappedRegion>(std::move(objectName), object);
}

}  // namespace ym::os::posix
