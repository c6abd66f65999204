// Start and stop tasks, sign-in and sign-out, and notification 41.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "addin_scene.h"
#include "addin/netflow_addin.h"
#include "ym/clock.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"
#include "ymusers_control.h"

using ymnetflowaction::NetflowAddin;

namespace {

// Compared as whole messages, so the doubled spaces and the trailing space before the newline
// matter.
const char kEmptyUserLine[] = "NetflowAddin::start currentUserId is empty!! \n";
const char kCloseLogLine[] = "close log db  \n";
const char kCloseFacadeLine[] = "close app netflow action db  \n";

class LifecycleTest : public AddinScene {
 protected:
  static NetflowAddin& addin() { return NetflowAddin::instance(); }

  void signIn(const char* userId) {
    ymusers_ctl_signIn(userId);
    // Sign-in takes effect through posted work, so tests look at the add-in only after settling.
    settle();
  }
};

TEST_F(LifecycleTest, SecondStartWhileStartedDoesNothing) {
  signIn("alice");
  addin().start();
  addin().start();
  drainQueue();

  EXPECT_EQ(addin().started(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 1);
  // A second start that took effect would have closed what the first opened.
  EXPECT_EQ(countMessage(kCloseLogLine), 0u);
  EXPECT_EQ(countMessage(kCloseFacadeLine), 0u);
  // The request count separates one effective start from two: the second would have asked for
  // another merge.
  EXPECT_EQ(addin().mergeRequests(), 1u);
}

TEST_F(LifecycleTest, StopBeforeAnyStartDoesNothing) {
  signIn("alice");
  addin().stop();
  drainQueue();

  EXPECT_EQ(addin().started(), 0);
  // The empty log also shows that neither close line was written.
  EXPECT_TRUE(recentLog().empty());
}

TEST_F(LifecycleTest, StartWithoutUserWaitsForSignIn) {
  addin().start();
  drainQueue();
  const auto lines = recordsWithMessage(kEmptyUserLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  // A start that finds no user leaves the add-in stopped, so the later sign-in can still start it.
  EXPECT_EQ(addin().started(), 0);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);

  signIn("bob");
  // No second start() call is made here; the sign-in itself leads to the start.
  EXPECT_EQ(addin().started(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 1);
  EXPECT_NE(addin().getAppNetflowAction(), nullptr);
}

TEST_F(LifecycleTest, StopClosesWhatStartOpenedAndStartOpensAgain) {
  signIn("alice");
  addin().start();
  drainQueue();
  addin().stop();
  drainQueue();

  EXPECT_EQ(addin().started(), 0);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 0);
  // One line from each side: the event log's session and the facade are closed separately.
  EXPECT_EQ(countMessage(kCloseLogLine), 1u);
  EXPECT_EQ(countMessage(kCloseFacadeLine), 1u);

  addin().start();
  drainQueue();
  EXPECT_EQ(addin().started(), 1);
  EXPECT_EQ(ymevents_ctl_liveSessions(), 1);
  // Each effective start asks for one merge, so the restart brings the total to two.
  EXPECT_EQ(addin().mergeRequests(), 2u);
}

TEST_F(LifecycleTest, SignOutStopsAndSignInStartsTheNextUser) {
  addin();  // registers the observers
  signIn("alice");
  EXPECT_EQ(addin().started(), 1);

  ymusers_ctl_signOut();
  settle();
  // Nobody calls stop() here; the logout notification alone has to bring the add-in down.
  EXPECT_EQ(addin().started(), 0);
  EXPECT_EQ(countMessage(kCloseFacadeLine), 1u);

  signIn("bob");
  EXPECT_EQ(addin().started(), 1);
}

TEST_F(LifecycleTest, RefusedEventLogIsLoggedAndTheStartGoesOn) {
  // Set before the sign-in, so the refusal is in place whichever start comes first.
  ymevents_ctl_refuseUser("alice");
  signIn("alice");
  addin().start();
  drainQueue();

  const auto lines = recordsWithMessage("open log database failed \n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  // The event log is optional to a start: its failure is logged, yet the facade opens and the
  // merge is still requested.
  EXPECT_EQ(addin().started(), 1);
  EXPECT_NE(addin().getAppNetflowAction(), nullptr);
  EXPECT_EQ(addin().mergeRequests(), 1u);

  // Nothing was open on the event-log side, so stop closes the facade only.
  addin().stop();
  drainQueue();
  EXPECT_EQ(countMessage(kCloseLogLine), 0u);
  EXPECT_EQ(countMessage(kCloseFacadeLine), 1u);
}

// The user centre stops answering while the add-in still holds the facade
// of the user who started it.
TEST_F(LifecycleTest, AMergeWithoutAUserLogsOnlyThatWhileAFacadeIsHeld) {
  signIn("alice");
  addin().start();
  drainQueue();
  ASSERT_NE(addin().getAppNetflowAction(), nullptr);
  // Clears the lines from the start and its own merge, so those found below belong to the merge
  // under test.
  ymcore_ctl_clear_log();

  ymusers_ctl_setAvailable(0);
  // One millisecond past the current time, the same form of end time that notification 41 is
  // expected to use.
  addin().merge(static_cast<int64_t>(ym::nowMs()) + 1);
  drainQueue();
  // Switched back before the checks, because the last one asks for the facade with the centre
  // answering again.
  ymusers_ctl_setAvailable(1);

  std::vector<std::string> mergeLines;
  for (const LogRecord& r : recentLog()) {
    // rfind with position 0 matches only at the start of the text, so this collects each line with
    // the merge prefix, whatever follows it.
    if (r.message.rfind("NetflowAddin::merge", 0) == 0) mergeLines.push_back(r.message);
  }
  // Comparing the whole list also rules out any further merge line, which counting the expected
  // message alone would miss.
  EXPECT_EQ(mergeLines, std::vector<std::string>{"NetflowAddin::merge, currentUserId is empty \n"});
  const auto lines = recordsWithMessage("NetflowAddin::merge, currentUserId is empty \n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_NE(addin().getAppNetflowAction(), nullptr);
}

// ---- sign-in with unusual users ---------------------------------------------

struct SignInCase {
  const char* name;
  void (*signIn)();
  size_t startTasksPosted;  // each finds no identifier and logs one line
};

// Found by GoogleTest through argument-dependent lookup; failures then show the case name instead
// of the struct's raw bytes.
void PrintTo(const SignInCase& c, std::ostream* out) { *out << c.name; }


class SignInTest : public LifecycleTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInTest, OnlyAUserWithAnIdentifierPostsAStart) {
  // The add-in must exist before the sign-in, since creating it registers the observers that
  // receive the login.
  addin();
  GetParam().signIn();
  settle();
  // Each posted start logs this line once, so its count is the number of starts: 1 for the empty
  // identifier, which is non-null and passes as far as the start task, and 0 for the two null
  // cases.
  EXPECT_EQ(countMessage(kEmptyUserLine), GetParam().startTasksPosted);
  EXPECT_EQ(addin().started(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Users, SignInTest,
    ::testing::Values(SignInCase{"NullUser", [] { ymusers_ctl_signInNullUser(); }, 0},
                      SignInCase{"UserWithoutId", [] { ymusers_ctl_signInUserWithoutId(); }, 0},
                      SignInCase{"EmptyId", [] { ymusers_ctl_signIn(""); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- notifications ------------------------------------------------------------

class NotificationTest : public LifecycleTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NotificationTest, OnlyFortyOneAsksForAMerge) {
  addin();
  const int32_t id = GetParam();
  // Taken on either side of the notification to bracket the time the add-in reads for itself.
  const int64_t before = ym::nowMs();
  ymconfig_ctl_notify(id);
  settle();
  const int64_t after = ym::nowMs();

  if (id == 41) {
    EXPECT_EQ(addin().mergeRequests(), 1u);
    // With before 1000 and after 1005, the merge end must lie from 1001 to 1006, the moment of
    // handling plus one millisecond.
    EXPECT_GE(addin().lastMergeEnd(), before + 1);
    EXPECT_LE(addin().lastMergeEnd(), after + 1);
  } else {
    EXPECT_EQ(addin().mergeRequests(), 0u);
  }
  // Checked for all ids, so a missing merge for 40 or 42 can't be put down to an observer that was
  // never registered.
  EXPECT_EQ(ymconfig_ctl_observerCount(), 1);
}

// The direct neighbours of 41 would expose a range check used in place of an exact match.
INSTANTIATE_TEST_SUITE_P(Ids, NotificationTest, ::testing::Values(40, 41, 42));

}  // namespace
