/*
 * Checks the process-wide holder through which digests are made: threads meeting it at once share
 * it, it does not load libraries itself, and a failure yields no text but does not outlast its
 * cause. The velobjects_ctl counters show whether objects are shared and digest services released.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "location_scene.h"
#include "host/object_factory.h"
#include "velobjects_control.h"

namespace ymnetflowaction {
namespace {

using ymtest::LocationScene;

// The SHA-256 of the three bytes "abc", in the upper case the service writes.
const std::string kAbcDigest = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

// Copies the text out even on failure, so a test can check that it stayed empty.
bool digestOf(const std::string& bytes, std::string& out) {
  ym::wstring text;
  const bool ok = ObjectFactory::instance().makeDigest(bytes.data(), bytes.size(), text);
  out = ym::os::toUtf8(text);
  return ok;
}

// Many threads meet the holder for the first time at once: one set of
// objects is made, every digest is right, no service outlives its call.
TEST(ObjectFactory, ConcurrentFirstUsesShareOneHolder) {
  LocationScene scene;
  // An earlier test in the process may already have made the holder's objects, so the final count
  // is either 4 after 0 or unchanged.
  const int32_t before = velobjects_ctl_liveObjects();
  constexpr int kThreads = 16;
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  std::vector<std::string> results(kThreads);
  // Each thread writes only its own slot in ok and results, and the slots are read after the
  // joins, so they need no lock.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> hold(mutex);
        // Waiting on the flag lets a thread that arrives after the notification go straight on.
        go.wait(hold, [&] { return started; });
      }
      ObjectFactory& holder = ObjectFactory::instance();
      for (int round = 0; round < 20; ++round) {
        ym::wstring text;
        if (holder.makeDigest("abc", 3, text) && ym::os::toUtf8(text) == kAbcDigest) ++ok[t];
      }
      results[t] = std::to_string(reinterpret_cast<uintptr_t>(&holder));
    });
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    started = true;
  }
  go.notify_all();
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ok[t], 20) << t;
    EXPECT_EQ(results[t], results[0]) << "one holder for the process";
  }
  EXPECT_EQ(velobjects_ctl_liveObjects(), before == 0 ? 4 : before) << "four objects, made once";
  EXPECT_EQ(velobjects_ctl_liveDigestServices(), 0) << "each service is released after its call";
}

TEST(ObjectFactory, NeverLoadsALibrary) {
  LocationScene scene;
  std::string out;
  EXPECT_TRUE(digestOf("abc", out));
  // Hidden after a successful digest, so the holder must notice the loss and still not try to load
  // the library.
  scene.hideVelObjects = true;
  EXPECT_FALSE(digestOf("abc", out));
  EXPECT_TRUE(scene.loadedPaths().empty());
  EXPECT_EQ(ym::os::env().findLoadedModule(YM_W("ymsafety.dll")), nullptr);
}

TEST(ObjectFactory, FailuresGiveNoTextAndPassWithTheirCause) {
  LocationScene scene;
  std::string out;
  velobjects_ctl_setModuleAvailable(0);
  EXPECT_FALSE(digestOf("abc", out));
  EXPECT_EQ(out, "");
  velobjects_ctl_setModuleAvailable(1);
  ASSERT_EQ(velobjects_ctl_setDigestFails(1), 1);
  EXPECT_FALSE(digestOf("abc", out));
  EXPECT_EQ(out, "");
  velobjects_ctl_setDigestFails(0);
  scene.hideVelObjects = true;
  EXPECT_FALSE(digestOf("abc", out));
  scene.hideVelObjects = false;
  // The holder makes its objects again once the library is back.
  EXPECT_TRUE(digestOf("abc", out));
  EXPECT_EQ(out, kAbcDigest);
  EXPECT_EQ(velobjects_ctl_liveDigestServices(), 0);
}

}  // namespace
}  // namespace ymnetflowaction
