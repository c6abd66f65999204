/*
 * Sets up a signed-in user for a benchmark and takes the user down again. The constructor throws
 * unless the sign-in was delivered and a database key can be derived, so a constructed scene is
 * ready to use.
 */
#include "support/user_scene.h"

#include <stdexcept>

#include "storage/database_location.h"
#include "support/bench_folder.h"
#include "velobjects_control.h"
#include "ym/platform/text.h"
#include "ymcore_control.h"
#include "ymusers_control.h"

namespace ymbench {

UserScene::UserScene(const std::string& name) : home_(freshFolder("ym-bench-" + name)), userId_("bench-" + name) {
  ymcore_ctl_reset();
  // The home is set before the sign-in, so whatever reacts to the new user finds the fresh folder.
  ymcore_ctl_set_home(home_.u8string().c_str());
  ymusers_ctl_signIn(userId_.c_str());
  if (ymusers_ctl_flush(10000) != 1) throw std::runtime_error("user centre did not deliver the sign-in");
  // Without the digest service no key exists and nothing would open.
  if (velobjects_ctl_liveDigestServices() < 0) throw std::runtime_error("digest service (velbase) missing");
  if (databaseKey().empty()) throw std::runtime_error("no database key for the bench user");
}

UserScene::~UserScene() {
  ymusers_ctl_signOut();
  // The sign-out is flushed before the home folder is deleted.
  ymusers_ctl_flush(10000);
  removeFolder(home_);
}

std::string UserScene::databasePath() const { return ym::os::toUtf8(ymnetflowaction::getDatabasePath(userId_)); }

std::string UserScene::databaseKey() const { return ymnetflowaction::makeDatabaseKey(userId_); }

}  // namespace ymbench
