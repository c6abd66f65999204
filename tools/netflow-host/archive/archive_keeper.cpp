/*
 * Opens a user's archive for the monitor and tops it up while recording goes on. check limits how
 * often the work is tried, by the steady clock, and hands over to afterMerges, which fills when
 * newer aggregates exist or the caller insists. Without a store archive_ stays null and
 * afterMerges returns at once.
 */
#include "archive/archive_keeper.h"

#include "ym/clock.h"
#include "ym/refptr.h"

namespace netflowhost {

ArchiveKeeper::ArchiveKeeper(const std::filesystem::path& databaseFile, const std::string& userId,
                             std::ostream& notes)
    : notes_(notes) {
  try {
    auto store = HostStore::open(databaseFile, userId, archiveSchema());
    if (store->opening() == StoreOpening::rebuilt) notes_ << "monitor: archive rebuilt: " << store->note() << "\n";
    archive_ = Archive::inStore(std::move(store));
  } catch (const StoreUnavailable& e) {
    notes_ << "monitor: no archive is kept: " << e.what() << "\n";
  }
}

ArchiveKeeper::~ArchiveKeeper() = default;

void ArchiveKeeper::afterMerges(ymnetflowaction::AppNetflowAction& facade, bool always) {
  if (!archive_) return;
  const uint64_t now = static_cast<uint64_t>(ym::nowMs());
  try {
    if (!always) {
      auto newer = Ym::RefPtr<ymnetflowaction::AppDataArray>::adopt(facade.getActionApps(filledThrough_, now + 1));
      if (!newer || newer->size() == 0) return;
    }
    // A store rebuilt during the fill is reported by StoreRebuilt, so the same fill runs once more
    // on it.
    try {
      fillArchive(*archive_, facade, now, zones_);
    } catch (const StoreRebuilt& e) {
      notes_ << "monitor: " << e.what() << "\n";
      fillArchive(*archive_, facade, now, zones_);
    }
    // Moved on only after a successful fill, so a failed one leaves its aggregates counted as new
    // for the next check.
    filledThrough_ = now + 1;
    ++fills_;
    lastProblem_.clear();
  } catch (const std::exception& e) {
    // The recording goes on whatever the archive meets (a database the
    // add-in cannot open either, a full disk); the next check tries again.
    const std::string problem = e.what();
    if (problem != lastProblem_) notes_ << "monitor: the archive was not filled: " << problem << "\n";
    lastProblem_ = problem;
  }
}

void ArchiveKeeper::check(ymnetflowaction::AppNetflowAction& facade, std::chrono::steady_clock::duration every) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCheck_ < every) return;
  lastCheck_ = now;
  afterMerges(facade);
}

}  // namespace netflowhost
