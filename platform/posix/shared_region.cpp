// Named shared-memory regions (see shared_object.h for their lifetime).
#include "errors.h"
#include "posix_env.h"
#include "shared_object.h"
#include "shared_object_names.h"

namespace ym::os::posix {
namespace {

constexpr uint32_t kErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER

class MappedRegion final : public SharedRegion {
 public:
  MappedRegion(std::string objectName, const SharedObject& object)
      : objectName_(std::move(objectName)), object_(object) {}
  ~MappedRegion() override { closeSharedObject(objectName_, object_); }
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;

  void* data() override { return object_.data; }
  size_t size() const override { return object_.size; }
  bool created() const override { return object_.fresh; }

 private:
  std::string objectName_;
  SharedObject object_;
};

}  // namespace

std::unique_ptr<SharedRegion> PosixEnv::openSharedRegion(wstring_view name, size_t size) {
  if (size == 0 || size > static_cast<size_t>(INT64_MAX)) {
    failWithCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string objectName = sharedObjectName(kRegionObjectPrefix, name);
  SharedObjectRequest request;
  request.size = size;
  SharedObject object;
  if (!openSharedObject(objectName, request, nullptr, object)) return nullptr;
  return std::make_unique<MappedRegion>(std::move(objectName), object);
}

}  // namespace ym::os::posix
