// A producer process publishes, this process reads through the add-in's
// reader: one store shared between processes, read whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_module.h"
#include "ymcore_control.h"
#include "ymnetflow/ymnetflowdata.h"

namespace {

// Looks for the program in the folder of the module holding this function, so it must be built
// beside the test and the working directory does not matter. The quotes allow for spaces in the
// path. The call blocks until the program ends, and 0 means every publication was accepted.
int runPublisher(const std::string& counts) {
  ym::os::Env& env = ym::os::env();
  const std::string folder =
      ym::os::toUtf8(env.moduleDirectoryOf(reinterpret_cast<const void*>(&runPublisher)));
  const std::string command = "\"" + folder + "/flow_publisher\" " + counts;
  return std::system(command.c_str());
}

class StoreAcrossProcesses : public ::testing::Test {
 protected:
  // The store is shared between processes and tests, so a list left from before would break the
  // expectation that nothing is published yet. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    auto clear = reinterpret_cast<decltype(&ymcore_ctl_clear_store)>(
        ymtest::coreModuleExport("ymcore_ctl_clear_store"));
    ASSERT_NE(clear, nullptr) << "the ymcore stand-in is not built beside this test";
    clear("com.tarnwick.netflow", nullptr);
  }
};

TEST_F(StoreAcrossProcesses, TheReaderGetsWhatAnotherProcessPublished) {
  YmNetFlowData& reader = YmNetFlowData::instance();  // attached before the producer runs
  std::vector<RealtimeFlowInc> out;
  EXPECT_FALSE(reader.getRealtimeNetFlowInc(out));

  ASSERT_EQ(runPublisher("3"), 0);
  ASSERT_TRUE(reader.getRealtimeNetFlowInc(out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].softwareId, "app2");
  EXPECT_EQ(out[2].remoteIp, "10.0.0.2");
  EXPECT_EQ(out[2].remotePort, 1002);
  EXPECT_EQ(out[2].received, 400u);
  EXPECT_EQ(out[2].timestamp, 133500000000000000ULL);

  std::vector<RealtimeFlowInc> again;
  ASSERT_TRUE(reader.getRealtimeNetFlowInc(again));
  EXPECT_EQ(again.size(), 3u);

  // A list of megabytes crosses as well.
  ASSERT_EQ(runPublisher("20000"), 0);
  ASSERT_TRUE(reader.getRealtimeNetFlowInc(out));
  ASSERT_EQ(out.size(), 20000u);
  // The last index is 19999 = 79 * 250 + 249, which gives the final two parts of the address.
  EXPECT_EQ(out.back().remoteIp, "10.0.79.249");
}

TEST_F(StoreAcrossProcesses, AReaderNeverSeesHalfAPublication) {
  YmNetFlowData& reader = YmNetFlowData::instance();
  std::atomic<bool> done{false};
  int publisherStatus = -1;
  std::string counts;
  // Forty publications alternate between 10 and 2000 records, so a mixture of two would show up as
  // a refusal or another size.
  for (int i = 0; i < 40; ++i) counts += i % 2 ? " 2000" : " 10";
  // runPublisher blocks, so it needs its own thread while this one reads. publisherStatus can be a
  // plain int because it is read only after join().
  std::thread producer([&] {
    publisherStatus = runPublisher(counts);
    done = true;
  });
  std::set<size_t> sizes;
  int reads = 0;
  // The second condition guarantees at least one read, even if the producer finishes before the
  // loop starts.
  while (!done.load() || reads == 0) {
    std::vector<RealtimeFlowInc> out;
    if (reader.getRealtimeNetFlowInc(out)) {
      sizes.insert(out.size());
    } else {
      EXPECT_TRUE(out.empty());  // nothing published yet
      // Once one list has been read, each later publication replaces it with another valid one, so
      // a refusal after that can only come from a partial text.
      EXPECT_TRUE(sizes.empty()) << "a publication was read in part";
    }
    ++reads;
  }
  producer.join();
  ASSERT_EQ(publisherStatus, 0);
  for (size_t size : sizes) EXPECT_TRUE(size == 10 || size == 2000) << size;
}

}  // namespace
