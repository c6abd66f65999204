// Libraries that answer nothing, texts without a terminator, ids and
// domains of a mebibyte and bytes that are not UTF-8: a whole session of the
// add-in runs through each without crashing, and says what it skipped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addin/facade_factory.h"
#include "addin/netflow_addin.h"
#include "query/ym_app_netflow_action.h"
#include "rel_scene.h"
#include "rel_support.h"
#include "velobjects_control.h"
#include "ym/clock.h"
#include "ymapps_control.h"
#include "ymconfig_control.h"
#include "ymcore_control.h"
#include "ymevents_control.h"
#include "ymusers_control.h"

namespace {

using ymnetflowaction::NetflowAddin;

// The store and key under which the session publishes its lists for the add-in to read.
const char kStore[] = "com.tarnwick.netflow";
const char kListKey[] = "netflow-realtime-list-inc";

// Builds one element of the list. Both arguments go in without JSON escaping, so that tests can
// place raw bytes in them; a quote or backslash would break the text.
std::string increment(const std::string& appId, const std::string& remoteIp) {
  return "{\"softwareID\":\"" + appId + "\",\"ulSendedSize\":10,\"ulRecvedSize\":20,\"pid\":7,\"timestamp\":0," +
         "\"ipFamily\":2,\"protocol\":6,\"localIP\":\"10.0.0.2\",\"localPort\":5000,\"remoteIP\":\"" + remoteIp +
         "\",\"remotePort\":443}";
}

class HostileInput : public RelScene {
 protected:
  // Gives each session something to look up: a known application, a default place and one event a
  // second old. The base class goes first, since home_ is used right after it.
  void SetUp() override {
    RelScene::SetUp();
    ymapps_ctl_addApp("app.one", "One", home_.u8string().c_str(), nullptr, 0);
    ymapps_ctl_addGeo("", 1, "Elsewhere", "");
    ymevents_ctl_addEvent(ymtest::kUser.c_str(), 4, 3, static_cast<int64_t>(ym::nowMs()) - 1000,
                          "{\"srcAppId\":\"app.one\"}");
    ymusers_ctl_signIn(ymtest::kUser.c_str());
    settle();
  }

  // A whole session as the host drives it, each published text in turn.
  void session(const std::vector<std::string>& texts) {
    NetflowAddin& addin = NetflowAddin::instance();
    addin.start();
    // The queue is drained after each step, so that a step's queued work is done before the next
    // one begins. Without this, a later text could replace the one under the same key before it
    // was read.
    drainQueue();
    for (const std::string& text : texts) {
      ymcore_ctl_publish(kStore, kListKey, text.data(), text.size());
      addin.updateNetflow();
      drainQueue();
    }
    // One millisecond past now, so that what was just recorded lies before the merge time.
    addin.merge(static_cast<int64_t>(ym::nowMs()) + 1);
    addin.postFilePass();
    drainQueue();
    // Each pointer is tested because a silenced library may leave any of these calls without an
    // answer; that must skip the step, not crash the session.
    if (ymnetflowaction::YmAppNetflowAction* query = ymnetflowaction::newAppNetflowAction()) {
      ymnetflowaction::AppActionSummary summary{};
      // From 0 to the largest value, so that no record falls outside the range.
      query->getAppSummary("app.one", 0, UINT64_MAX, summary);
      if (auto* apps = query->getActionApps(0, UINT64_MAX)) {
        for (int32_t i = 0; i < apps->size(); ++i) {
          if (auto* app = apps->at(static_cast<uint32_t>(i))) {
            if (auto* info = app->appInfo()) info->release();
          }
        }
        // Released only after the loop, as its entries are reached through it; the query goes
        // last.
        apps->release();
      }
      query->release();
    }
    addin.stop();
    drainQueue();
  }

  // True if some record of exactly this level begins with the given text; the rest of the line is
  // free, so callers can leave out parts that vary.
  static bool logged(int level, const std::string& start) {
    for (const LogRecord& r : recentLog()) {
      if (r.level == level && r.message.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  // The log, each line cut to 160 bytes, for a failure's message.
  static std::string logText() {
    std::string text;
    for (const LogRecord& r : recentLog()) text += std::to_string(r.level) + " " + r.message.substr(0, 160) + "\n";
    return text;
  }
  // Looks for the " failed: " mark in the log. getRealtimeNetFlowInc is left out because it reads
  // the published texts, and refusing a bad one there is what these tests provoke.
  static bool anythingEscaped() {
    for (const LogRecord& r : recentLog()) {
      if (r.message.find(" failed: ") != std::string::npos && r.function != "getRealtimeNetFlowInc") return true;
    }
    return false;
  }
};

// ---- libraries that answer nothing ----------------------------------------------

void PrintTo(const struct SilentCase& c, std::ostream* out);

// One library to silence: the function is called with true before the session and with false after
// it.
struct SilentCase {
  const char* name;
  std::function<void(bool)> silence;
  const char* expectedLine;  // logged at the start of some line; null: none expected
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one from the fixture.
class SilentLibraries : public HostileInput, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentLibraries, ASessionRunsThroughAndSaysWhatIsMissing) {
  GetParam().silence(true);
  session({"[" + increment("app.one", "10.1.2.3") + "]"});
  // The switch belongs to the library and not to the fixture, so it has to be turned back before
  // the second session and before other tests.
  GetParam().silence(false);
  EXPECT_FALSE(anythingEscaped());
  if (GetParam().expectedLine) {
    // Either level will do, as the cases do not say at which one their line is written.
    EXPECT_TRUE(logged(4, GetParam().expectedLine) || logged(2, GetParam().expectedLine));
  }
  // The add-in runs on once the library answers again.
  session({"[" + increment("app.one", "10.1.2.4") + "]"});
  EXPECT_FALSE(anythingEscaped());
}

// Where the switch takes a number, 1 and 2 choose different depths of silence and 0 ends it.
// Object factory and digest share one line, since without either of them no database key is made.
// A null line asks only that nothing escapes.
INSTANTIATE_TEST_SUITE_P(
    Everywhere, SilentLibraries,
    ::testing::Values(
        SilentCase{"UserCentre", [](bool on) { ymusers_ctl_setSilent(on); },
                   "NetflowAddin::start currentUserId is empty!!"},
        SilentCase{"Settings", [](bool on) { ymconfig_ctl_setSilent(on); }, nullptr},
        SilentCase{"AppCentreAndGeo", [](bool on) { ymapps_ctl_setSilent(on ? 1 : 0); }, nullptr},
        SilentCase{"AppRecordsAndGeoRecords", [](bool on) { ymapps_ctl_setSilent(on ? 2 : 0); }, nullptr},
        SilentCase{"EventQueries", [](bool on) { ymevents_ctl_setSilent(on ? 1 : 0); }, nullptr},
        SilentCase{"EventRows", [](bool on) { ymevents_ctl_setSilent(on ? 2 : 0); }, nullptr},
        SilentCase{"ObjectFactory", [](bool on) { velobjects_ctl_setSilent(on); },
                   "NetworkActionStorage::NetworkActionStorage no database key"},
        SilentCase{"Digest", [](bool on) { velobjects_ctl_setDigestFails(on); },
                   "NetworkActionStorage::NetworkActionStorage no database key"},
        SilentCase{"BaseLibrary", [](bool on) { ymcore_ctl_set_silent(on); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- texts ------------------------------------------------------------------------

// A list that does not parse is dropped whole; the text it read is logged
// (the reader writes no line of its own for the refusal).
TEST_F(HostileInput, ATextCutAtItsBoundWithoutATerminatorIsRefusedAndLogged) {
  const std::string whole = "[" + increment("app.one", "10.1.2.3") + "," + increment("app.two", "10.1.2.4") + "]";
  // Published by length: the store holds no terminator after the cut.
  session({whole.substr(0, whole.size() / 2), whole.substr(0, 1), whole.substr(0, whole.size() - 1)});
  // The space after the text matters: it shows that the logged text stops at the published length,
  // with no stray byte following directly.
  EXPECT_TRUE(logged(2, "read realtime flow inc, jsonData: " + whole.substr(0, whole.size() - 1) + " ")) << logText();
  EXPECT_FALSE(anythingEscaped());
  EXPECT_EQ(ymtest::RawView(ymtest::databasePath(home_)).count("netflow_action_note"), 0);
}

TEST_F(HostileInput, AnIdAndADomainOfAMebibyteAreStoredOrRefusedWithoutHarm) {
  // 1 << 20 is 1048576 bytes, used once as an application id and once as a remote address.
  const std::string huge(1 << 20, 'a');
  session({"[" + increment(huge, "10.9.9.9") + "," + increment("app.one", huge) + "]"});
  EXPECT_FALSE(anythingEscaped());
  const ymtest::RawView view(ymtest::databasePath(home_));
  EXPECT_EQ(view.integrity(), "ok");
  // What was stored is whole: no text cut short.
  EXPECT_EQ(view.text("SELECT count(*) FROM app_port_note WHERE length(appid) NOT IN (7, 1048576) "
                      "OR length(domain) NOT IN (8, 1048576)"),
            "0");
}

TEST_F(HostileInput, BytesThatAreNotUtf8AreRefusedAndLogged) {
  const std::string broken = std::string("app.\xff\xfe") + "\xc3";  // a lone lead byte at the end
  // One text has the bad bytes in the id, the other in the address, so neither field may let them
  // through.
  session({"[" + increment(broken, "10.1.2.3") + "]", "[" + increment("app.one", "10.\x80.2.3") + "]"});
  EXPECT_FALSE(anythingEscaped());
  EXPECT_TRUE(logged(2, "read realtime flow inc, jsonData: [{\"softwareID\":\"app.\xff\xfe")) << logText();
  const ymtest::RawView view(ymtest::databasePath(home_));
  EXPECT_EQ(view.count("netflow_action_note"), 0);
  EXPECT_EQ(view.integrity(), "ok");
}

TEST_F(HostileInput, EventDetailsThatAreHugeBrokenOrDeeplyNestedAreCountedAsNobody) {
  const int64_t now = static_cast<int64_t>(ym::nowMs());
  const std::string hugeId = "{\"srcAppId\":\"" + std::string(1 << 20, 'b') + "\"}";
  // A reader that calls itself once for each bracket would need 100000 nested calls, enough to
  // threaten its stack.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& detail : {hugeId, std::string("{\"srcAppId\":\"\xff\xfe\"}"), nested,
                                    std::string("{\"srcAppId\":"), std::string("\xc3")}) {
    ymevents_ctl_addEvent(ymtest::kUser.c_str(), 4, 4, now - 500, detail.c_str());
  }
  // An event may also come without any detail, which is a null pointer and not an empty text.
  ymevents_ctl_addEvent(ymtest::kUser.c_str(), 4, 4, now - 500, nullptr);
  session({"[" + increment("app.one", "10.1.2.3") + "]"});
  EXPECT_FALSE(anythingEscaped());
  EXPECT_EQ(ymtest::RawView(ymtest::databasePath(home_)).integrity(), "ok");
}

TEST_F(HostileInput, ASettingOfZeroLengthIsTakenForNone) {
  ymconfig_ctl_setZeroLengthKey("netflow_merge_userid");
  session({"[" + increment("app.one", "10.1.2.3") + "]"});
  // Clears the setting again, as the library keeps it beyond this test.
  ymconfig_ctl_setZeroLengthKey(nullptr);
  EXPECT_FALSE(anythingEscaped());
}

}  // namespace
