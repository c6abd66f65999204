// A host's view: load the built add-in module, take openQuerySession by
// name, and read through the facade it returns rows that the add-in's side
// wrote into the signed-in user's database. Only the public header is used
// to talk to the facade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_scene.h"
#include "ym/platform/env.h"
#include "ym/refptr.h"
#include "ymnetflowaction/appnetflowaction.h"
#include "ymusers_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

void anchor() {}

class HostSession : public QueryScene {
 protected:
  void SetUp() override {
    QueryScene::SetUp();
    auto& env = ym::os::env();
    const ym::wstring folder = env.moduleDirectoryOf(reinterpret_cast<const void*>(&anchor));
    ASSERT_FALSE(folder.empty());
    ym::os::ModuleHandle addin =
        env.loadModule(folder + ym::os::kPathSeparator + env.moduleFileName(YM_W("ymnetflowaction.dll")));
    ASSERT_NE(addin, nullptr);
    openQuerySession = reinterpret_cast<YmNetflowOpenQuerySessionFn>(env.findExport(addin, "openQuerySession"));
    ASSERT_NE(openQuerySession, nullptr);
  }

  YmNetflowOpenQuerySessionFn openQuerySession = nullptr;
};

TEST_F(HostSession, AFacadeFromTheModuleReadsTheRowsTheAddinWrote) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 10, 20, 443),
                           netflowRow(kApp, "b.example", kBase + 2, 30, 40, 80)});
  AppActionModel hour = appActionRow(kApp, kBase + 5, 100, 200);
  hour.count = 2;
  writer().insertAppActions({hour});

  AppNetflowAction* session = openQuerySession();
  ASSERT_NE(session, nullptr);
  // The session did not bring up the add-in itself: it registered no
  // observer with the user centre.
  EXPECT_EQ(ymusers_ctl_observerCount(), 0);
  session->addRef();

  auto netflows = Ym::RefPtr<AppNetflowArray>::adopt(session->getNetflows(kApp, kBase, kBase + 10));
  ASSERT_TRUE(netflows);
  ASSERT_EQ(netflows->size(), 2);
  EXPECT_EQ(netflows->at(2), nullptr);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < 2; ++i) bytes += netflows->at(i)->sendFlow() + netflows->at(i)->recvFlow();
  EXPECT_EQ(bytes, 100u);

  auto trend = Ym::RefPtr<AppFlowArray>::adopt(session->getAppFlowTrend(kApp, kBase, kBase + 10));
  ASSERT_TRUE(trend);
  ASSERT_EQ(trend->size(), 5);
  EXPECT_EQ(trend->at(4)->flow(), 100u);
  EXPECT_EQ(trend->at(4)->time(), kBase + 10);

  AppActionSummary summary{};
  EXPECT_TRUE(session->getAppSummary(kApp, kBase, kBase + 10, summary));
  EXPECT_EQ(summary.send_flow, 100u);
  EXPECT_EQ(summary.recv_flow, 200u);
  EXPECT_EQ(summary.count, 2u);

  EXPECT_EQ(session->release(), 1);
  // Results are the host's and outlive the session.
  EXPECT_EQ(netflows->at(0)->appId(), kApp);
  EXPECT_EQ(trend->at(0)->time(), kBase + 2);
}

TEST_F(HostSession, SessionsAreIndependentAndANeverReferencedOneEndsWithItsRelease) {
  writer().insertNetflows({netflowRow(kApp, "a.example", kBase + 1, 1, 1)});
  AppNetflowAction* first = openQuerySession();
  AppNetflowAction* second = openQuerySession();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  auto names = Ym::RefPtr<AppStringArray>::adopt(first->getNetflowDomains(kApp, kBase, kBase + 10));
  EXPECT_EQ(first->release(), 1);  // never referenced: ended at once
  ASSERT_TRUE(names);
  EXPECT_EQ(names->at(0)->value(), "a.example");
  auto stillThere = Ym::RefPtr<AppStringArray>::adopt(second->getNetflowDomains(kApp, kBase, kBase + 10));
  ASSERT_TRUE(stillThere);
  EXPECT_EQ(stillThere->size(), 1);
  EXPECT_EQ(second->release(), 1);
}

}  // namespace
}  // namespace ymtest
