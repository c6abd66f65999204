/*
 * Pins down how a database path becomes the name of its lock: ASCII letters are lowered, the
 * UTF-16 bytes are digested, and the digest text follows a fixed prefix. The expected names are
 * computed independently with the scene's own SHA-256 helpers. The last test removes the digest in
 * three ways and expects the bare prefix.
 */
#include <gtest/gtest.h>

#include "location_scene.h"
#include "storage/database_location.h"
#include "velobjects_control.h"

namespace ymnetflowaction {
namespace {

using ymtest::LocationScene;

const ym::wstring kPrefix = YM_W("Global\\VEL-LOCK-");

TEST(LockName, IsThePrefixAndTheDigestOfTheLowerCasedUtf16Bytes) {
  LocationScene scene;
  const ym::wstring path = YM_W("C:\\Users\\Ann\\Documents\\S-1\\u1\\netflowaction\\netflow.dat");
  const ym::wstring lowered = YM_W("c:\\users\\ann\\documents\\s-1\\u1\\netflowaction\\netflow.dat");
  const ym::wstring name = makeDatabaseLockName(path);
  // The digest text keeps the service's own (upper) case.
  EXPECT_EQ(ymtest::narrow(name), ymtest::narrow(kPrefix) + ymtest::sha256Upper(ymtest::utf16LittleEndian(lowered)));
  const auto lines = scene.messages(2, "makeDatabaseLockName");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "makeDatabaseLockName pathFile[ " + ymtest::narrow(lowered) + " ] \n");
}

TEST(LockName, PathsDifferingOnlyInAsciiCaseShareOneName) {
  LocationScene scene;
  const ym::wstring spellings[] = {
      YM_W("/home/ann/Documents/S/u/netflowaction/netflow.dat"),
      YM_W("/HOME/ANN/DOCUMENTS/S/U/NETFLOWACTION/NETFLOW.DAT"),
      YM_W("/Home/aNN/documents/s/U/NetFlowAction/netflow.DAT"),
  };
  const ym::wstring first = makeDatabaseLockName(spellings[0]);
  // Without this check, a missing digest would give three equal bare prefixes and the comparison
  // below would pass for nothing.
  EXPECT_GT(first.size(), kPrefix.size());
  for (const ym::wstring& spelling : spellings) EXPECT_EQ(makeDatabaseLockName(spelling), first);
}

TEST(LockName, LettersOutsideAsciiKeepTheirCase) {
  LocationScene scene;
  // In each pair the paths differ in one letter outside ASCII, and their ASCII letters are already
  // lower case, so lowering must leave both unchanged.
  struct Case {
    ym::wstring upper, lower;
  };
  const Case cases[] = {
      {YM_W("/d/\u00C9t\u00E9/netflow.dat"), YM_W("/d/\u00E9t\u00E9/netflow.dat")},      // É / é
      {YM_W("/d/\u0416/netflow.dat"), YM_W("/d/\u0436/netflow.dat")},                    // Ж / ж
      {YM_W("/d/\uFF21/netflow.dat"), YM_W("/d/\uFF41/netflow.dat")},                    // full-width A / a
  };
  for (const Case& c : cases) {
    EXPECT_NE(makeDatabaseLockName(c.upper), makeDatabaseLockName(c.lower)) << ymtest::narrow(c.upper);
    EXPECT_EQ(ymtest::narrow(makeDatabaseLockName(c.upper)),
              ymtest::narrow(kPrefix) + ymtest::sha256Upper(ymtest::utf16LittleEndian(c.upper)))
        << "the unit is digested as it was";
  }
}

// Every way the digest can be missing leaves the prefix alone.
TEST(LockName, WithoutADigestIsThePrefixAlone) {
  const ym::wstring path = YM_W("/home/ann/netflow.dat");
  {
    LocationScene scene;
    // The velobjects_ctl switches are not part of the scene, so each block that sets one puts it
    // back for the tests that follow.
    velobjects_ctl_setModuleAvailable(0);
    EXPECT_EQ(makeDatabaseLockName(path), kPrefix) << "module.base missing";
    velobjects_ctl_setModuleAvailable(1);
  }
  {
    LocationScene scene;
    // The assertion makes sure the fault is really in force; otherwise the next check would blame
    // the lock name.
    ASSERT_EQ(velobjects_ctl_setDigestFails(1), 1);
    EXPECT_EQ(makeDatabaseLockName(path), kPrefix) << "digest fails";
    velobjects_ctl_setDigestFails(0);
  }
  {
    LocationScene scene;
    scene.hideVelObjects = true;
    EXPECT_EQ(makeDatabaseLockName(path), kPrefix) << "velobjects.dll not loaded";
  }
  LocationScene scene;
  // A full name again shows that the faults above caused the bare prefixes and that no failure was
  // remembered.
  EXPECT_GT(makeDatabaseLockName(path).size(), kPrefix.size()) << "back once the service is";
}

}  // namespace
}  // namespace ymnetflowaction
