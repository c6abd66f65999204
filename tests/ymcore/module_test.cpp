// The built module as the product's other modules see it: found among the
// loaded modules by its Windows name, its exports resolved by name, and the
// add-in's log helper reaching its log.
#include <gtest/gtest.h>

#include <string>

#include "ym/platform/env.h"
#include "ymcore/siblings.h"
#include "ymcore/ymcore.h"
#include "ymcore/ymlog.h"
#include "ymcore_control.h"

namespace {

TEST(YmcoreModule, IsFoundByItsWindowsNameWithEveryExport) {
  // Stops here if the module is not found, since each lookup below would then fail for the same
  // reason.
  ASSERT_NE(ym::os::env().findLoadedModule(YMCORE_MODULE), nullptr);
  // Callers look these up by text, so a renamed function breaks them at run time and not when
  // linking.
  const char* exports[] = {"writeLog",
                           "createTaskQueue",
                           "loadYmLibrary",
                           "homeDirectory",
                           "createDirectories",
                           "getSecuritySeed",
                           "openSharedMemory",
                           "mmkvWithID",
                           "generateUuid",
                           "ymcore_ctl_reset",
                           "ymcore_ctl_set_home",
                           "ymcore_ctl_set_seed",
                           "ymcore_ctl_set_silent",
                           "ymcore_ctl_refuse_module",
                           "ymcore_ctl_set_verification",
                           "ymcore_ctl_set_log_file",
                           "ymcore_ctl_recent_log",
                           "ymcore_ctl_clear_log",
                           "ymcore_ctl_drain",
                           "ymcore_ctl_publish",
                           "ymcore_ctl_clear_store"};
  for (const char* name : exports) EXPECT_NE(ym::coreExport(name), nullptr) << name;
  // Everything else stays inside.
  EXPECT_EQ(ym::coreExport("_ZN6ymcore14writeLogRecordEiPKciS1_S1_m"), nullptr);
  // The mangled form of ymcore::newTaskQueue() under the Itanium C++ ABI.
  EXPECT_EQ(ym::coreExport("_ZN6ymcore12newTaskQueueEv"), nullptr);
}

TEST(YmcoreModule, TheLogHelperWritesThroughIt) {
  // Needed for the check of the first two characters, which must belong to this record and not to
  // an older one.
  ymcore_ctl_clear_log();
  // The helper joins its arguments with spaces and ends the message with a space and a newline.
  // That newline shows up escaped in the record, followed by the raw one that ends it, and kInfo
  // is written as level 2.
  YM_LOG_AS(ym::log::kInfo, "initialize", "ymnetflowaction:", "initialize", 7);
  const std::string log = ymcore_ctl_recent_log();
  EXPECT_EQ(log.substr(0, 2), "2\t");
  EXPECT_NE(log.find("module_test.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("\tinitialize\tymnetflowaction: initialize 7 \\n\n"), std::string::npos) << log;
}

TEST(YmcoreModule, ItsQueueRunsATaskPostedThroughTheResolvedExport) {
  auto create = ym::coreFunction<YmCreateTaskQueueFn>("createTaskQueue");
  ASSERT_NE(create, nullptr);
  Ym::TaskQueue* queue = create(1);
  ASSERT_NE(queue, nullptr);
  queue->addRef();
  bool ran = false;
  queue->post(Ym::makeTask([&] { ran = true; }));
  // The task holds a reference to the local ran, a plain bool, so it must have finished before ran
  // is read or goes out of scope. The test relies on the drain for that order.
  EXPECT_TRUE(ymcore_ctl_drain(10000));
  EXPECT_TRUE(ran);
  queue->release();
}

}  // namespace
