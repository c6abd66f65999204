// The result objects: copies of their rows, arrays that own one reference
// per element, and the counting rules a host relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/ym_result_array.h"
#include "query/ym_result_records.h"
#include "table_rows.h"

namespace {

using ymnetflowaction::AppString;
using ymnetflowaction::AppStringArray;
using ymnetflowaction::DomainActionModel;
using ymnetflowaction::NetflowActionModel;

// A text element that counts how many of its kind are alive, so a test sees
// exactly when the array's release ends it.
class CountedString final : public Ym::RefBaseImpl<CountedString>, public AppString {
 public:
  YM_REFBASE_IMPL
  explicit CountedString(std::string text) : text_(std::move(text)) { ++alive; }
  std::string value() const override { return text_; }
  // Shared by all tests of the process. The RefCounting tests have no fixture that resets it, so
  // they need it to be zero when they start.
  static inline int alive = 0;

 private:
  // Private, so outside code can neither delete an element nor put one on the stack; it ends
  // through release.
  ~CountedString() override { --alive; }
  std::string text_;
};

using CountedArray = YmResultArray<AppStringArray, AppString>;

// Returns null for an empty list. Otherwise the caller owns the array and must release it, which
// also gives up the array's reference on each element.
CountedArray* countedArray(const std::vector<std::string>& texts) {
  return CountedArray::build(texts, [](const std::string& t) { return new CountedString(t); });
}

// Starts the count at zero, so that a leak in one test does not fail the next, and checks after
// the body that it is back at zero.
class ResultArray : public ::testing::Test {
 protected:
  void SetUp() override { CountedString::alive = 0; }
  // Runs after the test body, so each test must have released its array and whatever elements it
  // referenced by then.
  void TearDown() override { EXPECT_EQ(CountedString::alive, 0) << "an element leaked"; }
};

// Every column holds a value of its own, so that a copy mixing two up shows.
NetflowActionModel sampleNetflow() {
  return ymtest::DetailRow()
      .id(7)
      .at(1700000000001)
      .linkTime(1700000000002)
      .endTime(1700000000003)
      .duration(4000)
      .bytes(5, 6)
      .pid(0x1'0000'0007)
      .family(23)
      .prot(17)
      .app("com.example.app")
      .localIp("192.168.1.2")
      .localPort(50000)
      .domain("1.2.3.4")
      .remoteIp("1.2.3.4")
      .remotePort(443)
      .zone("広東")
      .remoteIpType(4);
}

TEST(YmAppNetflowTest, CopiesEveryColumnAndKeepsItAfterTheRowChanges) {
  NetflowActionModel row = sampleNetflow();
  YmAppNetflow* flow = new YmAppNetflow(row);
  row = NetflowActionModel{};  // the copy must not follow its source
  EXPECT_EQ(flow->timestamp(), 1700000000001u);
  EXPECT_EQ(flow->endTime(), 1700000000003u);
  EXPECT_EQ(flow->duration(), 4000u);
  EXPECT_EQ(flow->sendFlow(), 5u);
  EXPECT_EQ(flow->recvFlow(), 6u);
  // The value needs 33 bits: a copy cut to 32 would read 7.
  EXPECT_EQ(flow->pid(), 0x1'0000'0007u);
  EXPECT_EQ(flow->family(), 23);
  EXPECT_EQ(flow->prot(), 17);
  EXPECT_EQ(flow->appId(), "com.example.app");
  EXPECT_EQ(flow->localIp(), "192.168.1.2");
  EXPECT_EQ(flow->localPort(), 50000);
  EXPECT_EQ(flow->remoteIp(), "1.2.3.4");
  EXPECT_EQ(flow->remotePort(), 443);
  EXPECT_EQ(flow->domain(), "1.2.3.4");
  EXPECT_EQ(flow->zone(), "広東");
  EXPECT_EQ(flow->remoteIpType(), 4);
  EXPECT_EQ(flow->release(), 1);
}

TEST(YmDomainActionTest, CopiesItsRow) {
  DomainActionModel row =
      ymtest::DomainActionRow().id(1).at(2).bytes(3, 4).duration(5).count(6).app("a").domain("example.org");
  YmDomainAction* action = new YmDomainAction(row);
  // A copy that only pointed at the row's text would now read "changed".
  row.domain = "changed";
  EXPECT_EQ(action->sendFlow(), 3u);
  EXPECT_EQ(action->recvFlow(), 4u);
  EXPECT_EQ(action->duration(), 5u);
  EXPECT_EQ(action->count(), 6u);
  EXPECT_EQ(action->domain(), "example.org");
  EXPECT_EQ(action->release(), 1);
}

TEST(YmAppFlowTest, HoldsFlowAndTimeAtFullWidth) {
  // A 32-bit field would cut this to 4294967295, and the second value is one less so that swapped
  // arguments show.
  const uint64_t big = std::numeric_limits<uint64_t>::max();
  YmAppFlow* point = new YmAppFlow(big, big - 1);
  EXPECT_EQ(point->flow(), big);
  EXPECT_EQ(point->time(), big - 1);
  point->release();
}

TEST(RefCounting, ANeverReferencedResultIsDestroyedByItsOnlyRelease) {
  YmAppString* text = new YmAppString("x");
  // A new object stands at INITIAL_REF, a state of its own before anyone has referenced it.
  EXPECT_EQ(text->refCount(), Ym::INITIAL_REF);
  EXPECT_EQ(text->release(), 1);  // 1: this call destroyed it

  // The return value alone does not prove destruction, so the same step is repeated with an
  // element whose destructor is counted.
  CountedString* counted = new CountedString("y");
  ASSERT_EQ(CountedString::alive, 1);
  EXPECT_EQ(counted->release(), 1);
  EXPECT_EQ(CountedString::alive, 0);
}

// The first addRef replaces the initial state with 1 instead of adding to it, and the second makes
// 2. release returns the count from before the call: 2 while one reference remains, then 1 from
// the call that destroys.
TEST(RefCounting, TheFirstAddRefLeavesOneAndTheLastReleaseDestroys) {
  CountedString* text = new CountedString("z");
  text->addRef();
  EXPECT_EQ(text->refCount(), 1);
  text->addRef();
  EXPECT_EQ(text->release(), 2);
  EXPECT_EQ(CountedString::alive, 1);
  EXPECT_EQ(text->release(), 1);
  EXPECT_EQ(CountedString::alive, 0);
}

TEST_F(ResultArray, NoItemsGiveNullAndCreateNothing) {
  EXPECT_EQ(countedArray({}), nullptr);
  EXPECT_EQ(CountedString::alive, 0);
}

TEST_F(ResultArray, KeepsTheItemsOrderAndHoldsOneReferenceEach) {
  CountedArray* array = countedArray({"a", "b", "c", "d", "e"});
  ASSERT_NE(array, nullptr);
  // Building leaves the array itself unreferenced, so the single release at the end destroys it
  // and its elements.
  EXPECT_EQ(array->refCount(), Ym::INITIAL_REF);
  ASSERT_EQ(array->size(), 5);
  const char* expected[] = {"a", "b", "c", "d", "e"};
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_NE(array->at(i), nullptr);
    EXPECT_EQ(array->at(i)->value(), expected[i]);
    // Still 1 after the at() calls above: at() lends the pointer without adding a reference, so a
    // caller must not release it. The cast holds because countedArray makes nothing but
    // CountedString.
    EXPECT_EQ(static_cast<CountedString*>(array->at(i))->refCount(), 1) << i;
  }
  EXPECT_EQ(array->release(), 1);
  EXPECT_EQ(CountedString::alive, 0);
}

TEST_F(ResultArray, AtIsNullFromSizeOn) {
  CountedArray* array = countedArray({"a", "b", "c", "d", "e"});
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->at(4)->value(), "e");
  // With five elements the last valid index is 4. The list takes the first index past it, the
  // next, the largest positive 32-bit signed value, and -1, which wraps to 4294967295.
  for (uint32_t index : {5u, 6u, 0x7fffffffu, static_cast<uint32_t>(-1)}) {
    EXPECT_EQ(array->at(index), nullptr) << index;
  }
  array->release();
}

TEST_F(ResultArray, AnElementTheHostReferencedOutlivesTheArray) {
  CountedArray* array = countedArray({"kept", "dropped"});
  AppString* kept = array->at(0);
  // Must come before the array's release, or kept would dangle. The count goes from 1 to 2, and
  // the array's release takes it back to 1, while "dropped" falls from 1 to nothing.
  kept->addRef();
  array->release();
  EXPECT_EQ(CountedString::alive, 1);
  EXPECT_EQ(kept->value(), "kept");
  EXPECT_EQ(kept->release(), 1);
  EXPECT_EQ(CountedString::alive, 0);
}

TEST_F(ResultArray, AFailureWhileFillingLeavesNothingBehind) {
  int made = 0;
  const std::vector<std::string> texts = {"a", "b", "c"};
  EXPECT_THROW(CountedArray::build(texts,
                                   [&](const std::string& t) -> AppString* {
                                     // Elements "a" and "b" exist when the third call throws, so
                                     // build has to give them up before the exception reaches the
                                     // caller.
                                     if (++made == 3) throw std::bad_alloc();
                                     return new CountedString(t);
                                   }),
               std::bad_alloc);
  // Shows that the exception came from the third call, after two elements had really been made.
  EXPECT_EQ(made, 3);
  // TearDown checks that the two elements made before the failure are gone.
}

// Each array is filled by append with a new, unreferenced element and takes over its lifetime, so
// the test releases the arrays and never the elements.
TEST(ResultArrays, TheFiveListsHoldTheirOwnElementTypes) {
  YmAppFlowArray* flows = new YmAppFlowArray();
  flows->append(new YmAppFlow(1, 2));
  YmAppDataArray* apps = new YmAppDataArray();
  apps->append(new YmAppData("id"));
  YmAppNetflowArray* netflows = new YmAppNetflowArray();
  netflows->append(new YmAppNetflow(sampleNetflow()));
  YmDomainActionArray* domains = new YmDomainActionArray();
  // Built from a default row, whose count is the 0 expected below.
  domains->append(new YmDomainAction(DomainActionModel{}));
  YmAppStringArray* texts = new YmAppStringArray();
  // An empty text is still an element: at(0) gives an object whose value is "", not null.
  texts->append(new YmAppString(""));

  EXPECT_EQ(flows->at(0)->time(), 2u);
  EXPECT_EQ(static_cast<YmAppData*>(apps->at(0))->id(), "id");
  EXPECT_EQ(netflows->at(0)->remotePort(), 443);
  EXPECT_EQ(domains->at(0)->count(), 0u);
  EXPECT_EQ(texts->at(0)->value(), "");
  // Releasing through the common base must still end each concrete array. Each was never
  // referenced, so its one release returns 1.
  for (Ym::RefBase* array : std::vector<Ym::RefBase*>{flows, apps, netflows, domains, texts}) {
    EXPECT_EQ(array->release(), 1);
  }
}

}  // namespace
