// Filling the archive from the add-in's own aggregates, through a query
// facade: the readers' read-only session, or the session the monitor opens
// on the add-in it runs. Nothing reads the database's files directly, and
// nothing in them changes.
//
// What is read again, and what never is. The add-in stamps each merge's
// aggregates with the window's last millisecond, and every later merge's
// window starts where the last one ended, so once an aggregate stamped in
// a later hour exists, no aggregate can come for an earlier hour any more:
// that hour is settled and never read again (so a fill that runs twice, or
// in two processes, counts nothing twice). The hours from the newest one
// with aggregates on are read again at every fill and their rows replaced.
// The add-in deletes whole local days older than seven days before today's
// midnight: an hour that old that the archive already holds is kept as it
// is, never replaced by what is left of it, and settled.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "archive/archive.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// The zone of each application's remote names, as the add-in's zone rows
// say, kept between fills of one process: zones of a name rarely change,
// and asking for each costs one operation on the database.
class ZoneCache {
 public:
  std::string zoneOf(ymnetflowaction::AppNetflowAction& facade, const std::string& appId, const std::string& domain);
  size_t size() const { return zones_.size(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> zones_;
};

struct FillResult {
  uint64_t from = 0;          // the first hour looked at (0: none)
  uint64_t hoursWithRows = 0; // hours of the add-in's aggregates read
  uint64_t hoursWritten = 0;
  uint64_t hoursKept = 0;     // already settled, or kept as archived
  uint64_t settledBefore = 0;
};

// The add-in's retention line as of `now`: every aggregate stamped before
// it is (or is about to be) deleted.
uint64_t addinRetentionLine(uint64_t now);

// Reads every hour the archive does not hold settled, from the oldest
// aggregate the add-in holds (a new archive) or the archive's settled line,
// to `now`, and writes it. A database failure leaves as the facade raises
// it; a damaged archive as StoreRebuilt (the archive is then empty and the
// next fill refills it from what the add-in still holds).
FillResult fillArchive(Archive& archive, ymnetflowaction::AppNetflowAction& facade, uint64_t now, ZoneCache& zones);

}  // namespace netflowhost
