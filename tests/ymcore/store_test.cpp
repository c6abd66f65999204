/*
 * Checks the keyed text store inside one process: texts come back whole, keys and identifiers stay
 * apart, and input out of range is refused. Publishing and clearing go by identifier through the
 * ymcore_ctl_ calls, while reading goes through the object that SetUp opened, so the two paths
 * have to meet in the same data. That data does not belong to the test object, which is why the
 * fixture clears it by identifier before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "object_scope.h"
#include "store_texts.h"
#include "ym/platform/env.h"
#include "ymcore_control.h"
#include "ymcore_exports.h"

namespace {

const char kKey[] = "netflow-realtime-list-inc";

// A store of its own for each test, kept apart from other builds' stores.
std::string storeId(const char* test) { return std::string("ymcore-test-") + test + "-" + YMCORE_TEST_TAG; }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ymcore_ctl_reset();
    id_ = storeId(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(ymcore_ctl_clear_store(id_.c_str(), nullptr));
    store_ = mmkvWithID(id_.c_str(), 2, "", YM_W(""));
    ASSERT_NE(store_, nullptr);
    store_->addRef();
  }
  void TearDown() override {
    // Null when an assertion stopped SetUp early; TearDown runs even then.
    if (store_) store_->release();
    ymcore_ctl_clear_store(id_.c_str(), nullptr);
  }

  bool publish(const char* key, const std::string& text) {
    return ymcore_ctl_publish(id_.c_str(), key, text.data(), text.size());
  }
  std::string read(const char* key) {
    // Asks for the length first and copies second, so it fits only tests where nobody publishes
    // between the two calls.
    const size_t length = store_->getValue(key, nullptr);
    std::string text(length, '\0');
    EXPECT_EQ(store_->getValue(key, text.data()), length);
    return text;
  }

  std::string id_;
  Ym::MmkvStore* store_ = nullptr;
};

TEST_F(StoreTest, ReadsWhatWasPublished) {
  // A key that was never published reads as length 0, the same as one that was removed.
  EXPECT_EQ(store_->getValue(kKey, nullptr), 0u);
  ASSERT_TRUE(publish(kKey, "[{\"pid\":1}]"));
  EXPECT_EQ(store_->getValue(kKey, nullptr), 11u);
  EXPECT_EQ(read(kKey), "[{\"pid\":1}]");
}

// A reader's room beyond the text stays as it was: neither a terminator
// nor anything else is written there.
TEST_F(StoreTest, ABufferGetsTheTextAndNothingAfterIt) {
  ASSERT_TRUE(publish(kKey, "abcdefgh"));
  char buffer[12] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(store_->getValue(kKey, buffer), 8u);
  EXPECT_EQ(std::string(buffer, 12), "abcdefghxxxx");
}

TEST_F(StoreTest, KeysAreIndependentAndReplacedWhole) {
  ASSERT_TRUE(publish("first", "one"));
  ASSERT_TRUE(publish("second", "two-two"));
  ASSERT_TRUE(publish("third", "three"));
  ASSERT_TRUE(publish("second", "2"));                    // shorter
  ASSERT_TRUE(publish("first", std::string(5000, '1')));  // longer
  // Both replacements changed the size of a text that has neighbours, so these reads show that
  // nothing spilled over or was left behind.
  EXPECT_EQ(read("first"), std::string(5000, '1'));
  EXPECT_EQ(read("second"), "2");
  EXPECT_EQ(read("third"), "three");

  ASSERT_TRUE(publish("second", ""));  // an empty text removes the key
  EXPECT_EQ(store_->getValue("second", nullptr), 0u);
  ASSERT_TRUE(ymcore_ctl_clear_store(id_.c_str(), "first"));
  EXPECT_EQ(store_->getValue("first", nullptr), 0u);
  EXPECT_EQ(read("third"), "three");
  // A null key clears the whole store, a given key just that one.
  ASSERT_TRUE(ymcore_ctl_clear_store(id_.c_str(), nullptr));
  EXPECT_EQ(store_->getValue("third", nullptr), 0u);
}

TEST_F(StoreTest, StoresDifferByIdentifier) {
  const std::string other = id_ + "/other";  // a character a kernel name cannot carry
  ASSERT_TRUE(ymcore_ctl_clear_store(other.c_str(), nullptr));
  ASSERT_TRUE(publish(kKey, "mine"));
  ASSERT_TRUE(ymcore_ctl_publish(other.c_str(), kKey, "theirs", 6));
  // Both stores use the same key, so only the identifier keeps the two texts apart.
  EXPECT_EQ(read(kKey), "mine");
  ymcore_ctl_clear_store(other.c_str(), nullptr);
}

TEST_F(StoreTest, ReadsANineMebibyteTextWhole) {
  std::string big(9u * 1024 * 1024, '\0');
  // The letters A to W repeat every 23 bytes. That shares no factor with a power of two, so a
  // block copied to the wrong place by such a distance would not match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 23);
  ASSERT_TRUE(publish(kKey, big));
  EXPECT_EQ(read(kKey), big);
}

TEST_F(StoreTest, RefusesWhatIsOutOfRange) {
  // 10485760 is 10 times 1024 times 1024. A text of exactly this length is accepted, and one more
  // byte is refused.
  const std::string longest(10485760, 'x');
  EXPECT_TRUE(publish(kKey, longest));
  EXPECT_FALSE(publish(kKey, longest + "x"));
  EXPECT_EQ(store_->getValue(kKey, nullptr), longest.size());      // the old text stays
  // 3 MiB is well under the limit for one text, but the 10 MiB text is still there and both do not
  // fit together.
  EXPECT_FALSE(publish("room", std::string(3u * 1024 * 1024, 'y')));  // the store is full
  ASSERT_TRUE(ymcore_ctl_clear_store(id_.c_str(), nullptr));

  // A key may have up to 127 characters.
  EXPECT_FALSE(publish(std::string(128, 'k').c_str(), "v"));
  EXPECT_TRUE(publish(std::string(127, 'k').c_str(), "v"));
  EXPECT_FALSE(publish("", "v"));
  EXPECT_FALSE(ymcore_ctl_publish(id_.c_str(), nullptr, "v", 1));
  EXPECT_FALSE(ymcore_ctl_publish(id_.c_str(), kKey, nullptr, 1));
  EXPECT_FALSE(ymcore_ctl_publish(nullptr, kKey, "v", 1));
  EXPECT_FALSE(ymcore_ctl_publish("", kKey, "v", 1));
  // The key of 127 characters already takes one place and these fill the other 15. The count comes
  // out only if the refused calls around it left no key behind.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(publish(("key" + std::to_string(i)).c_str(), "v"));
  EXPECT_FALSE(publish("one-too-many", "v"));  // 16 keys in all
  EXPECT_EQ(store_->getValue(nullptr, nullptr), 0u);
  EXPECT_EQ(mmkvWithID(nullptr, 2, "", YM_W("")), nullptr);
}

TEST_F(StoreTest, AHeaderThatDoesNotAddUpReadsAsAnEmptyStore) {
  ASSERT_TRUE(publish(kKey, "before"));
  // Another process scribbles over the store's header.
  const std::string name = "Global\\ymcore-mmkv-" + id_ + ymcore::objectScope();
  auto region = ym::os::env().openSharedRegion(ym::os::fromUtf8(name), 4096);
  ASSERT_NE(region, nullptr);
  // A four-byte number read from this would be 2139062143, so a reader that believed such a length
  // would run far outside the region.
  std::memset(region->data(), 0x7F, 4096);

  EXPECT_EQ(store_->getValue(kKey, nullptr), 0u);
  // Publishing must start the store afresh and not fail on the damaged header.
  ASSERT_TRUE(publish(kKey, "after"));
  EXPECT_EQ(read(kKey), "after");
}

TEST_F(StoreTest, ThreadsNeverSeeATornText) {
  // Gives the reading loop a whole text to find before the writer's first one.
  ASSERT_TRUE(publish(kKey, ymtest::version(0)));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (unsigned v = 1; v <= 300; ++v) {
      const std::string text = ymtest::version(v);
      EXPECT_TRUE(publish(kKey, text));
    }
    done = true;
  });
  // getValue is not told the size of the buffer, so no version may be longer than this.
  std::vector<char> buffer(ymtest::lengthOf('z'));
  int reads = 0;
  while (!done) {
    const size_t length = store_->getValue(kKey, buffer.data());
    ASSERT_LE(length, buffer.size());
    ASSERT_TRUE(ymtest::whole(buffer.data(), length)) << "read " << reads;
    ++reads;
  }
  writer.join();
}

TEST_F(StoreTest, EveryViewOfOneIdentifierSharesTheTexts) {
  // The third and fourth arguments differ from those in SetUp, and the view still has to reach the
  // same texts.
  Ym::MmkvStore* second = mmkvWithID(id_.c_str(), 2, "ignored-key", YM_W("/ignored/root"));
  ASSERT_NE(second, nullptr);
  second->addRef();
  ASSERT_TRUE(publish(kKey, "shared"));
  // Exactly the six letters: there is no room for a terminator because none is written.
  char buffer[6];
  EXPECT_EQ(second->getValue(kKey, buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "shared");
  // The count is this view's own. If store_ were the same object, the reference that SetUp added
  // would show here too.
  EXPECT_EQ(second->release(), 1);
}

}  // namespace
