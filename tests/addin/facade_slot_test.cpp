// The add-in's own facade: one at a time, never destroyed while in use.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "addin_scene.h"
#include "addin/netflow_addin.h"
#include "query/ym_app_netflow_action.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;
using ymnetflowaction::YmAppNetflowAction;

namespace {

class FacadeSlotTest : public AddinScene {
 protected:
  void SetUp() override {
    AddinScene::SetUp();
    ymusers_ctl_signIn("alice");
    // Sign-in only posts its notification; the flush waits up to ten seconds for delivery, so no
    // login callback is still pending when the test body starts.
    ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  }
};

TEST_F(FacadeSlotTest, NoFacadeWithoutAUser) {
  ymusers_ctl_signOut();
  ASSERT_EQ(ymusers_ctl_flush(10000), 1);
  EXPECT_EQ(NetflowAddin::instance().getAppNetflowAction(), nullptr);
}

TEST_F(FacadeSlotTest, ThreadsThatFindTheSlotEmptyShareOneFacade) {
  NetflowAddin& addin = NetflowAddin::instance();
  constexpr int kThreads = 8;
  // Sized up front so that each thread writes only its own element; no lock is needed, and the
  // joins make the writes visible here.
  std::vector<std::shared_ptr<YmAppNetflowAction>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&addin, &seen, i] { seen[i] = addin.getAppNetflowAction(); });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto& facade : seen) EXPECT_EQ(facade, seen[0]);
  // A later call must return the same facade, not just the calls that raced.
  EXPECT_EQ(addin.getAppNetflowAction(), seen[0]);
}

TEST_F(FacadeSlotTest, CloseLetsGoAndAFacadeInUseLivesOn) {
  NetflowAddin& addin = NetflowAddin::instance();
  std::shared_ptr<YmAppNetflowAction> inUse = addin.getAppNetflowAction();
  ASSERT_NE(inUse, nullptr);
  // Watches the facade's lifetime without extending it.
  std::weak_ptr<YmAppNetflowAction> watch = inUse;

  addin.post([&addin] { addin.closeDb(); });
  // closeDb() runs as a posted task, so its effect can be checked only after the queue has
  // drained.
  drainQueue();
  EXPECT_EQ(countMessage("close app netflow action db  \n"), 1u);
  EXPECT_FALSE(watch.expired());  // still with the thread that uses it

  const auto next = addin.getAppNetflowAction();
  ASSERT_NE(next, nullptr);
  // inUse still keeps the old facade alive, so a new one can't have the same address and the
  // comparison is meaningful.
  EXPECT_NE(next, inUse);

  inUse.reset();
  // Dropping the test's reference destroys the old facade, which shows that the add-in kept none
  // after the close.
  EXPECT_TRUE(watch.expired());
}

TEST_F(FacadeSlotTest, CloseWithNothingOpenLogsNothing) {
  NetflowAddin& addin = NetflowAddin::instance();
  addin.post([&addin] { addin.closeDb(); });
  drainQueue();
  // No facade was requested in this test, so the close has nothing to let go of and must not write
  // its usual line.
  EXPECT_TRUE(recentLog().empty());
}

}  // namespace
