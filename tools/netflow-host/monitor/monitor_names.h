// The monitor's names: what each read of the capture copied of DNS
// answers, ClientHellos and request heads becomes names of the peers
// (names/name_learner.h), kept in the user's names store. Runs in the
// recording process, as the home's owner, so the bytes from the wire are
// read without privileges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include "capture/capture_channel.h"
#include "names/name_learner.h"

namespace netflowhost {

class NamesStore;

class MonitorNames {
 public:
  // Opens (or makes) the store beside `databaseFile`; when it cannot be
  // used, says why on `notes` and learns without keeping.
  MonitorNames(const std::filesystem::path& databaseFile, const std::string& user, std::ostream& notes);
  ~MonitorNames();

  // Learns from one read and keeps what it learnt.
  void take(const capture::CaptureMessage& read, int64_t nowMs);
  // One line for the monitor's end: names learnt and what was lost.
  std::string summary() const;

 private:
  names::NameLearner learner_;
  std::unique_ptr<NamesStore> store_;
  std::ostream& notes_;
  uint64_t prefixesLost_ = 0;
  uint64_t droppedForBound_ = 0;
  uint64_t unkept_ = 0;  // sightings a failing store did not keep
};

}  // namespace netflowhost
