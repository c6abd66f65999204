/*
 * Adds stored names to a report's peers, and tells the user when there are none to add. A failure
 * to read them becomes a notice, so the report still goes out with addresses alone.
 */
#include "names/report_names.h"

#include <ostream>

#include "names/names_store.h"
#include "report/peer_names.h"

namespace netflowhost {

void NamesNotice::say(const std::string& why) {
  std::lock_guard<std::mutex> turn(mutex_);
  if (why != said_ && !why.empty()) notes_ << command_ << ": " << why << "\n" << std::flush;
  // Kept even when empty: a successful read clears the last reason, so the same trouble coming
  // back later is said again.
  said_ = why;
}

void addLearntNames(Report& report, const std::filesystem::path& databaseFile, const std::string& user,
                    NamesNotice& notice) {
  try {
    const std::unique_ptr<NamesStore> store = NamesStore::openForReading(databaseFile, user);
    if (!store) {
      notice.say("no names are known for this user's peers (the monitor learns them from the applications' own "
                 "traffic); addresses are shown alone");
      return;
    }
    attachNames(report, store->standingIn(static_cast<int64_t>(report.start), static_cast<int64_t>(report.end)));
    notice.say("");
  } catch (const std::exception& e) {
    notice.say("the names of peers cannot be read, addresses are shown alone: " + std::string(e.what()));
  }
}

}  // namespace netflowhost
