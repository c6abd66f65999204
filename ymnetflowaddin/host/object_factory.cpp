#include "host/object_factory.h"

#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymcore/siblings.h"

namespace ymnetflowaction {

namespace {

// Each object the holder keeps carries one reference of the holder's.
Ym::RefBase* keep(Ym::RefBase* object) {
  if (object) object->addRef();
  return object;
}

}  // namespace

ObjectFactory& ObjectFactory::instance() {
  static ObjectFactory* holder = new ObjectFactory();  // thread-safe first use
  return *holder;
}

bool ObjectFactory::makeDigest(const void* data, size_t length, ym::wstring& out) {
  out.clear();
  std::lock_guard<std::mutex> hold(mutex_);
  refresh();
  Ym::RefPtr<vel::DigestService> service = Ym::RefPtr<vel::DigestService>::adopt(createDigestService());
  if (!service) return false;
  ym::wchar buffer[vel::kDigestOutputUnits] = {};
  if (service->digest(data, length, 1, 0, buffer) < 0) return false;
  buffer[vel::kDigestOutputUnits - 1] = 0;  // a service that filled the room still ends here
  out = buffer;
  return true;
}

void ObjectFactory::refresh() {
  refreshSafetyObject();
  refreshVelObjects();
}

void ObjectFactory::refreshSafetyObject() {
  if (safetyObject_) return;
  auto create = reinterpret_cast<VelCreateObjectFn>(ym::loadedModuleExport(YMSAFETY_MODULE, "CreateVELObject"));
  if (create) safetyObject_ = keep(create(vel::kClassSafetyObject));
}

void ObjectFactory::refreshVelObjects() {
  auto create = reinterpret_cast<VelCreateObjectFn>(ym::loadedModuleExport(VELOBJECTS_MODULE, "CreateVELObject"));
  if (!create) {
    // The library is gone, and with it the code behind what we hold: a
    // release could jump into nothing, so the objects are retired untouched.
    for (Ym::RefBase*& object : velObjects_) {
      if (object) retired_.push_back(object);
      object = nullptr;
    }
    return;
  }
  bool complete = true;
  for (Ym::RefBase* object : velObjects_) complete = complete && object;
  if (complete) return;
  for (Ym::RefBase*& object : velObjects_) {
    if (object) object->release();
    object = nullptr;
  }
  for (size_t i = 0; i < 4; ++i) velObjects_[i] = keep(create(kVelClasses[i]));
}

vel::DigestService* ObjectFactory::createDigestService() {
  auto* registry = static_cast<vel::ModuleRegistry*>(velObjects_[0]);
  if (!registry) return nullptr;
  void* module = registry->getModule(VEL_MODULE_BASE);
  if (!module) return nullptr;
  auto create = reinterpret_cast<VelCreateObjectFn>(ym::os::env().findExport(module, "CreateVELObject"));
  if (!create) return nullptr;
  return static_cast<vel::DigestService*>(create(vel::kClassDigestService));
}

}  // namespace ymnetflowaction
