// The monitor's side of the archive: after every merge it sees, the hours
// the archive lacks are copied in, through the session the add-in it runs
// hands out (never a second copy of the engine on the database's file).
// A merge is seen by its aggregates: one question per check whether any
// aggregate is newer than the newest the keeper has filled.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "archive/archive.h"
#include "archive/archive_fill.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

class ArchiveKeeper {
 public:
  // The archive of `userId` beside `databaseFile`; notes (why there is
  // none, a rebuilt file) go to `notes`. Without a store the keeper does
  // nothing: the add-in's recording never waits on it.
  ArchiveKeeper(const std::filesystem::path& databaseFile, const std::string& userId, std::ostream& notes);
  ~ArchiveKeeper();

  // Fills when a merge wrote aggregates since the last fill (or always,
  // with `now`). `facade` is a session of the running add-in.
  void afterMerges(ymnetflowaction::AppNetflowAction& facade, bool always = false);
  // Calls afterMerges when `every` passed since the last check.
  void check(ymnetflowaction::AppNetflowAction& facade, std::chrono::steady_clock::duration every);

  uint64_t fills() const { return fills_; }

 private:
  std::unique_ptr<Archive> archive_;
  std::ostream& notes_;
  ZoneCache zones_;
  uint64_t filledThrough_ = 0;  // the fill's now: aggregates stamped at or after it are new
  uint64_t fills_ = 0;
  std::chrono::steady_clock::time_point lastCheck_{};
  std::string lastProblem_;  // noted once until it changes
};

}  // namespace netflowhost
