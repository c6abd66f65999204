// One file pass into a real user database: the candidate list from the
// installed applications and those with traffic, its duplicates and gaps,
// and one snapshot row per measured candidate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agg_scene.h"
#include "appFile/app_file_pass.h"
#include "storage/network_action_db.h"
#include "tree.h"
#include "ym/clock.h"
#include "ym/platform/env_wrapper.h"
#include "ymapps_control.h"

namespace ymtest {
namespace {

using namespace ymnetflowaction;

// A record the real centre cannot make: one whose id is null or empty.
class OddRecord final : public Ym::RefBaseImpl<OddRecord>, public ymapps::LocalAppInfo {
 public:
  YM_REFBASE_IMPL
  explicit OddRecord(const char* id) : id_(id) {}
  // Returns the very pointer it was given, so the text must outlive the record; the tests pass
  // null or a literal.
  const char* id() override { return id_; }
  const char* name() override { return nullptr; }
  const char* installLocation() override { return nullptr; }
  int32_t dataLocationCount() override { return 0; }
  const char* dataLocation(int32_t) override { return nullptr; }

 private:
  const char* id_;
};

// The centre's installed list as the test lays it out (the stand-in itself
// lists each id once); lookups go to the stand-in.
class ListedCentre final : public ymapps::LocalAppCenterEx, public ymapps::LocalAppList {
 public:
  ymapps::LocalAppInfo* findApp(const char* appId) override { return GetLocalAppCenterEx()->findApp(appId); }
  ymapps::LocalAppList* installedApps() override { return this; }
  int32_t count() override { return static_cast<int32_t>(items.size()); }
  // An entry may be null on purpose, whereas an index out of range throws.
  ymapps::LocalAppInfo* item(int32_t index) override { return items.at(static_cast<size_t>(index)); }

  // Borrowed pointers: the list releases nothing, and null or repeated entries are allowed.
  std::vector<ymapps::LocalAppInfo*> items;
};

ListedCentre* gCentre = nullptr;
ymapps::LocalAppCenterEx* listedCentreExport() { return gCentre; }

class ListedCentreEnv final : public ym::os::EnvWrapper {
 public:
  ListedCentreEnv() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  void* findExport(ym::os::ModuleHandle module, const char* name) override {
    // Replaces just this one export, and `name` is tested first because strcmp must not be given
    // null.
    if (gCentre && name && std::strcmp(name, "GetLocalAppCenterEx") == 0) {
      return reinterpret_cast<void*>(&listedCentreExport);
    }
    return target().findExport(module, name);
  }

 private:
  ym::os::ScopedEnv scoped_;
};

const std::string kA = "com.example.a";
const std::string kB = "com.example.b";
const std::string kC = "com.example.c";

class FilePassTest : public AggScene {
 protected:
  void SetUp() override {
    // The applications differ on purpose: A has a 10-byte install folder, B has no folders at all,
    // and C has only a data folder with 3 + 4 = 7 bytes in two files.
    AggScene::SetUp();
    writeFile(home_ / "a" / "bin", 10);
    writeFile(home_ / "c" / "data" / "x", 3);
    writeFile(home_ / "c" / "data" / "y", 4);
    // Kept in a named string because cLocations holds a pointer into it until the last addApp
    // call.
    const std::string cData = (home_ / "c" / "data").u8string();
    const char* const cLocations[] = {cData.c_str()};
    ymapps_ctl_addApp(kA.c_str(), "A", (home_ / "a").u8string().c_str(), nullptr, 0);
    ymapps_ctl_addApp(kB.c_str(), "B", nullptr, nullptr, 0);
    ymapps_ctl_addApp(kC.c_str(), "C", nullptr, cLocations, 1);
  }
  void TearDown() override {
    // The pointer refers to a local of the test body, which is gone by now, so it is cleared
    // before the base tears down.
    gCentre = nullptr;
    AggScene::TearDown();
  }
  // Applications with traffic: rows of app_action_note, one a millisecond.
  void traffic(const std::vector<std::string>& appIds) {
    // Starts a minute in the past and moves on by one per row, so the timestamps are distinct and
    // lie before the pass.
    uint64_t t = static_cast<uint64_t>(ym::nowMs()) - 60'000;
    for (const std::string& id : appIds) {
      AppActionModel row;
      row.appid = id;
      row.timestamp = t++;
      facade().addinDatabase().insertAppActions({row});
    }
  }
  static std::vector<std::string> snapshots() {
    // Ordering by id shows the rows in the order they were inserted. Each comes back as its
    // columns joined by spaces, such as "com.example.c 0 7 2".
    return RawDb().rows("select app_id, app_size, data_size, file_count from app_file_record order by id");
  }

  ListedCentreEnv env_;
};

TEST_F(FilePassTest, BuildsTheCandidatesFromBothListsAndMeasuresEachOnce) {
  ListedCentre centre;
  OddRecord noId(nullptr), emptyId("");
  ymapps::LocalAppInfo* a = GetLocalAppCenterEx()->findApp(kA.c_str());
  ymapps::LocalAppInfo* b = GetLocalAppCenterEx()->findApp(kB.c_str());
  // Two of the three odd entries are logged as nil. The third still becomes a candidate, next to
  // A, A, B and C, which makes five; it ends in the single getAppFileData error and gets no row.
  centre.items = {a, a, nullptr, &noId, &emptyId, b};
  gCentre = &centre;
  // A and B are already candidates from the installed list and the centre does not know
  // "com.example.gone", so these four ids add only C.
  traffic({kA, kC, "com.example.gone", kB});
  const uint64_t before = static_cast<uint64_t>(ym::nowMs());

  runAppFilePass(kUser, facade_.get());

  EXPECT_EQ(messagesStartingWith("NetflowAddin::updateFileInc"),
            (std::vector<std::string>{
                "NetflowAddin::updateFileInc, local app count: 6 \n",
                "NetflowAddin::updateFileInc, local app is nil \n",
                "NetflowAddin::updateFileInc, local app is nil \n",
                "NetflowAddin::updateFileInc, net app count: 4 \n",
                "NetflowAddin::updateFileInc, app id exist, so ignore. \n",
                "NetflowAddin::updateFileInc, net app is nil \n",
                "NetflowAddin::updateFileInc, app id exist, so ignore. \n",
                "NetflowAddin::updateFileInc, appIds count: 5 \n",
                "NetflowAddin::updateFileInc getAppFileData err \n",
            }));
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc, local app is nil \n"), 4);
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc, net app is nil \n"), 4);
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc, app id exist, so ignore. \n"), 4);
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc getAppFileData err \n"), 4);
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc, appIds count: 5 \n"), 2);
  // Listed twice by the centre: measured twice.
  EXPECT_EQ(snapshots(), (std::vector<std::string>{kA + " 10 0 1", kA + " 10 0 1", kB + " 0 0 0", kC + " 0 7 2"}));
  // The traffic rows lie a minute back, so a snapshot stamped with their time instead of the
  // pass's own would be counted here.
  EXPECT_EQ(RawDb().number("select count(*) from app_file_record where timestamp < " + std::to_string(before)), 0);
}

TEST_F(FilePassTest, WithoutTheCentreOnlyApplicationsWithTrafficAreMeasured) {
  ymapps_ctl_setLocalAppCenterExAvailable(0);
  traffic({kC});

  runAppFilePass(kUser, facade_.get());
  ymapps_ctl_setLocalAppCenterExAvailable(1);

  EXPECT_EQ(messagesStartingWith("NetflowAddin::updateFileInc"),
            (std::vector<std::string>{"NetflowAddin::updateFileInc, net app count: 1 \n",
                                      "NetflowAddin::updateFileInc, appIds count: 1 \n"}));
  // Measuring asks the centre as well: the row is there, its sizes 0.
  EXPECT_EQ(snapshots(), std::vector<std::string>{kC + " 0 0 0"});
}

TEST_F(FilePassTest, DoesNothingWithoutAUserAndLogsAMissingFacade) {
  traffic({kA});
  // An empty user ends the pass before its first log line, even with a valid facade.
  runAppFilePass("", facade_.get());
  EXPECT_TRUE(messagesStartingWith("NetflowAddin::").empty());
  EXPECT_TRUE(messagesStartingWith("appFileBuz").empty());

  runAppFilePass(kUser, nullptr);
  EXPECT_EQ(messagesStartingWith("NetflowAddin::"),
            std::vector<std::string>{"NetflowAddin::updateFileInc getAppNetflowAction nil \n"});
  EXPECT_EQ(levelOf("NetflowAddin::updateFileInc getAppNetflowAction nil \n"), 4);
  // Neither call left a row, although the traffic above would have supplied a candidate.
  EXPECT_TRUE(snapshots().empty());
}

}  // namespace
}  // namespace ymtest
