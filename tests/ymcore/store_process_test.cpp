// The store between processes: a peer process (ymcore_store_peer) publishes
// or checks while this one does the other half.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "store_texts.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

const char kKey[] = "netflow-realtime-list-inc";

int runPeer(const std::string& arguments) {
  // The quotes let the peer's path contain spaces. The arguments are added as they are, so none of
  // them may contain one. What std::system returns for a failure differs by platform, so the tests
  // only compare it with 0.
  const std::string command = std::string("\"") + YMCORE_STORE_PEER + "\" " + arguments;
  return std::system(command.c_str());
}

class StoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = std::string("ymcore-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
          YMCORE_TEST_TAG;
    // A run that was cut short may have left texts behind.
    ASSERT_TRUE(ymcore_ctl_clear_store(id_.c_str(), nullptr));
    store_ = mmkvWithID(id_.c_str(), 2, "", YM_W(""));
    ASSERT_NE(store_, nullptr);
    store_->addRef();
  }
  void TearDown() override {
    // TearDown also runs when an assertion stopped SetUp, and store_ is still null then.
    if (store_) store_->release();
    ymcore_ctl_clear_store(id_.c_str(), nullptr);
  }
  std::string args(const std::string& command, const std::string& rest) {
    return command + " " + id_ + " " + kKey + " " + rest;
  }

  std::string id_;
  Ym::MmkvStore* store_ = nullptr;
};

TEST_F(StoreProcessTest, WhatAnotherProcessPublishesIsReadHere) {
  ASSERT_EQ(runPeer(args("publish", "q 2000000")), 0);
  // The first call passes no buffer and only learns the length, the second copies the text.
  std::string text(store_->getValue(kKey, nullptr), '\0');
  ASSERT_EQ(text.size(), 2000000u);
  EXPECT_EQ(store_->getValue(kKey, text.data()), text.size());
  EXPECT_EQ(text, std::string(2000000, 'q'));
}

TEST_F(StoreProcessTest, WhatThisProcessPublishesIsReadThere) {
  const std::string text(9u * 1024 * 1024, 'm');
  ASSERT_TRUE(ymcore_ctl_publish(id_.c_str(), kKey, text.data(), text.size()));
  EXPECT_EQ(runPeer(args("expect", "m " + std::to_string(text.size()))), 0);
  EXPECT_NE(runPeer(args("expect", "n " + std::to_string(text.size()))), 0);  // the peer does check
}

TEST_F(StoreProcessTest, AReaderNeverSeesATornTextWhileAnotherProcessPublishes) {
  const std::string first = ymtest::version(0);
  // Published before the reader starts, so it has a whole text to find from its first read.
  ASSERT_TRUE(ymcore_ctl_publish(id_.c_str(), kKey, first.data(), first.size()));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    std::vector<char> buffer(ymtest::lengthOf('z'));
    while (!done) {
      const size_t length = store_->getValue(kKey, buffer.data());
      // Counted and not asserted, since a fatal assertion in this thread would only leave the
      // lambda.
      if (length > buffer.size() || !ymtest::whole(buffer.data(), length)) ++torn;
      ++reads;
    }
  });
  const int peer = runPeer(args("alternate", "400"));
  // Set whether or not the peer succeeded, or the join would wait forever.
  done = true;
  reader.join();
  EXPECT_EQ(peer, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::vector<char> last(ymtest::lengthOf('z'));
  const size_t length = store_->getValue(kKey, last.data());
  // 400 versions are numbered from 0, so the last is 399.
  EXPECT_EQ(std::string(last.data(), length), ymtest::version(399));
}

}  // namespace
