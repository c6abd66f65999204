/*
 * Tests the object factory CreateVELObject, the module registry it makes and the digest service
 * reached through that registry. The service takes two steps: the registry yields the base module,
 * and that module's own factory export creates the service. Objects are reference counted, and
 * live counts confirm that the last release destroys them. Switches that make digests fail or hide
 * the module are reset before their test ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "velobjects_control.h"
#include "ym/platform/env.h"

namespace {

constexpr size_t kOutUnits = vel::kDigestOutputUnits;

// The registry of velobjects.dll, referenced for the test's duration.
class Registry {
 public:
  Registry() : registry_(static_cast<vel::ModuleRegistry*>(CreateVELObject(vel::kClassModuleRegistry))) {
    // The factory's object is given a reference here, which the destructor gives back.
    if (registry_) registry_->addRef();
  }
  ~Registry() {
    if (registry_) registry_->release();
  }
  vel::ModuleRegistry* operator->() { return registry_; }
  explicit operator bool() const { return registry_ != nullptr; }

 private:
  vel::ModuleRegistry* registry_;
};

// The digest service the add-in's way: registry, module.base, its factory.
vel::DigestService* createDigestService() {
  Registry registry;
  if (!registry) return nullptr;
  void* module = registry->getModule(VEL_MODULE_BASE);
  if (!module) return nullptr;
  // The export is looked up in the module itself, because the factory of the same name that is
  // called directly returns null for the digest class.
  auto create = reinterpret_cast<VelCreateObjectFn>(ym::os::env().findExport(module, "CreateVELObject"));
  if (!create) return nullptr;
  return static_cast<vel::DigestService*>(create(vel::kClassDigestService));
}

// Keeps the low part of each unit, which is enough for the hexadecimal digits of a digest.
std::string narrow(const ym::wchar* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

TEST(DigestService, GivesUpperCaseSha256TextThroughModuleBase) {
  vel::DigestService* service = createDigestService();
  ASSERT_NE(service, nullptr);
  service->addRef();
  const int32_t callsBefore = velobjects_ctl_digestCount();
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
  };
  for (const Case& c : cases) {
    // Zero-filled anew for each case, because the service refuses a room whose last unit is
    // already in use.
    ym::wchar out[kOutUnits] = {};
    EXPECT_GE(service->digest(c.input.data(), c.input.size(), 1, 0, out), 0);
    EXPECT_EQ(narrow(out), c.digest);
  }
  EXPECT_EQ(velobjects_ctl_liveDigestServices(), 1);
  service->release();
  EXPECT_EQ(velobjects_ctl_liveDigestServices(), 0);
  // Two cases, two digests; the counter is compared with its earlier value because other tests
  // digest as well.
  EXPECT_EQ(velobjects_ctl_digestCount() - callsBefore, 2);
}

TEST(DigestService, WritesWithinTheCallersRoomOnly) {
  vel::DigestService* service = createDigestService();
  ASSERT_NE(service, nullptr);
  // The room, then units a service must never write.
  ym::wchar out[kOutUnits + 64] = {};
  // Marks the 64 units behind the room with a pattern, so that a write past the end shows up as a
  // changed unit. The room itself stays zero, as the service requires.
  for (size_t i = kOutUnits; i < kOutUnits + 64; ++i) out[i] = 0x7F7F;
  EXPECT_GE(service->digest("abc", 3, 1, 0, out), 0);
  const size_t text = std::char_traits<ym::wchar>::length(out);
  EXPECT_LT(text, kOutUnits);  // the terminator is inside the room as well
  for (size_t i = kOutUnits; i < kOutUnits + 64; ++i) ASSERT_EQ(out[i], 0x7F7F) << i;
  service->release();
}

TEST(DigestService, ACallOfAnotherFormAndTheFailureSwitchGiveANegativeStatus) {
  vel::DigestService* service = createDigestService();
  ASSERT_NE(service, nullptr);
  ym::wchar out[kOutUnits] = {};
  // Each of these calls differs from the accepted form in one argument: no output, no input,
  // another third number, another fourth number.
  EXPECT_LT(service->digest("abc", 3, 1, 0, nullptr), 0);
  EXPECT_LT(service->digest(nullptr, 3, 1, 0, out), 0);
  EXPECT_LT(service->digest("abc", 3, 2, 0, out), 0);
  EXPECT_LT(service->digest("abc", 3, 1, 1, out), 0);
  ym::wchar used[kOutUnits] = {};
  used[kOutUnits - 1] = 'x';  // a room that was not zero-filled
  EXPECT_LT(service->digest("abc", 3, 1, 0, used), 0);
  ASSERT_EQ(velobjects_ctl_setDigestFails(1), 1);
  EXPECT_LT(service->digest("abc", 3, 1, 0, out), 0);
  EXPECT_EQ(out[0], 0);  // nothing written on failure
  velobjects_ctl_setDigestFails(0);
  // Succeeds with the same buffer, which works only because the failed calls left it zero-filled.
  EXPECT_GE(service->digest("abc", 3, 1, 0, out), 0);
  service->release();
}

TEST(ModuleRegistry, KnowsOnlyModuleBaseAndCanLoseIt) {
  Registry registry;
  ASSERT_TRUE(registry);
  EXPECT_NE(registry->getModule(VEL_MODULE_BASE), nullptr);
  EXPECT_EQ(registry->getModule("module.other"), nullptr);
  EXPECT_EQ(registry->getModule(nullptr), nullptr);
  velobjects_ctl_setModuleAvailable(0);
  // The registry that was already held sees the change, so availability is checked at each call
  // and not when the registry is created.
  EXPECT_EQ(registry->getModule(VEL_MODULE_BASE), nullptr);
  velobjects_ctl_setModuleAvailable(1);
  EXPECT_NE(registry->getModule(VEL_MODULE_BASE), nullptr);
}

TEST(VelObjects, EveryKnownClassIsCreatedAndEndsWithItsRelease) {
  const uint32_t classes[] = {vel::kClassModuleRegistry, vel::kClassServiceBroker, vel::kClassEventBus,
                              vel::kClassPolicyStore};
  for (uint32_t id : classes) {
    Ym::RefBase* object = CreateVELObject(id);
    ASSERT_NE(object, nullptr) << id;
    object->addRef();
    // Expects exactly one live object, so an object leaked by an earlier test in the same process
    // would also fail here.
    EXPECT_EQ(velobjects_ctl_liveObjects(), 1);
    object->release();
    EXPECT_EQ(velobjects_ctl_liveObjects(), 0);
  }
  EXPECT_EQ(CreateVELObject(vel::kClassDigestService), nullptr);  // module.base's class
  EXPECT_EQ(CreateVELObject(0), nullptr);
}

}  // namespace
