/*
 * Signs users in and out with ymusers_ctl_ calls and checks two effects: the current user, which
 * changes at once, and the observer calls, which arrive later on another thread. A shared
 * recording observer copies each call into a Seen record. Tests first drain and empty it through
 * freshObserver, then act, flush, and only then read the records.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ymusers_control.h"

namespace {

// One observer call. hasUser tells a null user from a user without an id, and the optional id
// tells a null id from an empty one.
struct Seen {
  bool login;
  bool hasUser;
  std::optional<std::string> id;
  std::thread::id thread;
};

class RecordingObserver final : public uc::UserStateObserverBase {
 public:
  void onUserLogin(uc::IUser* user) override { record(true, user); }
  void onUserLogout(uc::IUser* user) override { record(false, user); }
  // Returns a copy made under the lock, so a test can walk through it while notifications may
  // still arrive.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

 private:
  // Copies the id text during the call and keeps no pointer to the user, whose lifetime belongs to
  // the caller.
  void record(bool login, uc::IUser* user) {
    std::optional<std::string> id;
    if (user && user->userId()) id = user->userId();
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(Seen{login, user != nullptr, id, std::this_thread::get_id()});
  }
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

constexpr uint32_t kWaitMs = 10000;

// Observers are never unregistered, so the tests share one that outlives
// them all and starts each test empty.
RecordingObserver& freshObserver() {
  static RecordingObserver* observer = new RecordingObserver();
  // Drained before emptying: a notification still queued from an earlier test would otherwise land
  // in the new test's list.
  EXPECT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  observer->forget();
  return *observer;
}

uc::UserCenter& center() {
  uc::UserCenter* c = GetUserCenter();
  EXPECT_NE(c, nullptr);
  return *c;
}

TEST(UserCenter, SignInAndOutChangeTheUserAtOnceAndNotifyOnTheCentresThread) {
  RecordingObserver& observer = freshObserver();
  // Each test registers the shared observer itself, so it also works when run alone; repeated
  // registration does nothing.
  center().userStateSubject()->addObserver(&observer);

  ymusers_ctl_signIn("alice");
  // Checked before any flush, which shows that the current user does not wait for the
  // notifications.
  ASSERT_NE(center().currentUser(), nullptr);
  EXPECT_STREQ(center().currentUser()->userId(), "alice");
  ymusers_ctl_signOut();
  EXPECT_EQ(center().currentUser(), nullptr);
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);

  const auto seen = observer.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].login);
  EXPECT_EQ(seen[0].id, "alice");
  EXPECT_FALSE(seen[1].login);
  EXPECT_EQ(seen[1].id, "alice");  // the user who signed out
  for (const Seen& s : seen) EXPECT_NE(s.thread, std::this_thread::get_id());
}

TEST(UserCenter, OddSignInsReachObserversAsTheyAre) {
  RecordingObserver& observer = freshObserver();
  center().userStateSubject()->addObserver(&observer);

  // Observers are told of a sign-in that carries no user, although the current user stays null.
  ymusers_ctl_signInNullUser();
  EXPECT_EQ(center().currentUser(), nullptr);
  ymusers_ctl_signInUserWithoutId();
  ASSERT_NE(center().currentUser(), nullptr);
  EXPECT_EQ(center().currentUser()->userId(), nullptr);
  ymusers_ctl_signIn(nullptr);  // the same as a user without id
  ymusers_ctl_signIn("");
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);

  const auto seen = observer.seen();
  // Four sign-ins, four records, in the order of the calls.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].hasUser);
  EXPECT_TRUE(seen[1].hasUser);
  EXPECT_FALSE(seen[1].id.has_value());
  EXPECT_TRUE(seen[2].hasUser);
  EXPECT_FALSE(seen[2].id.has_value());
  EXPECT_EQ(seen[3].id, "");
}

TEST(UserCenter, ObserversAreRegisteredOnceAndNullIsIgnored) {
  RecordingObserver& observer = freshObserver();
  uc::IUserStateSubject* subject = center().userStateSubject();
  subject->addObserver(&observer);
  subject->addObserver(&observer);
  subject->addObserver(nullptr);
  // The observer counts once however often it was added, here or in earlier tests, and null adds
  // nothing.
  EXPECT_EQ(ymusers_ctl_observerCount(), 1);

  ymusers_ctl_signIn("bob");
  ASSERT_EQ(ymusers_ctl_flush(kWaitMs), 1);
  // One sign-in gives one record, so the double registration did not double the delivery.
  EXPECT_EQ(observer.seen().size(), 1u);
}

TEST(UserCenter, CanBeSwitchedOff) {
  ymusers_ctl_setAvailable(0);
  EXPECT_EQ(GetUserCenter(), nullptr);
  // Switched on again, as the other tests dereference the centre.
  ymusers_ctl_setAvailable(1);
  EXPECT_NE(GetUserCenter(), nullptr);
}

}  // namespace
