// A user's names for addresses, kept in the host's store "names" beside
// the user's database (stores/host_store.h: encrypted as the database is,
// owner-only, locked while used). One row per application, address and
// name, with when it was first and last seen and until when it stands.
// Rows go once they stand no longer than the history they name is kept,
// and the oldest go first when the store holds kMaxRows; those are counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "names/name_learner.h"

namespace netflowhost {

class HostStore;

struct StoredName {
  std::string application;
  std::string address;
  std::string name;
  names::NameSource source = names::NameSource::dns;
  int64_t firstMs = 0;
  int64_t lastMs = 0;
  int64_t untilMs = 0;
};

class NamesStore {
 public:
  // The add-in keeps its history seven days; names stand no longer.
  static constexpr int64_t kKeepMs = 7LL * 24 * 3600 * 1000;
  static constexpr int64_t kMaxRows = 200000;

  // The recording process's store, made when missing. StoreUnavailable
  // when it may or can not be used.
  // `maxRows` other than kMaxRows: tests of the bound.
  static std::unique_ptr<NamesStore> openForRecording(const std::filesystem::path& databaseFile,
                                                      const std::string& userId, int64_t maxRows = kMaxRows);
  // A reader's: null when the user has no names yet. Nothing is made,
  // written or set aside (a damaged store is StoreUnavailable, left for
  // the recording process to set aside).
  static std::unique_ptr<NamesStore> openForReading(const std::filesystem::path& databaseFile,
                                                    const std::string& userId);
  ~NamesStore();

  // Adds the sightings (the latest times of a row kept), then drops rows
  // that stood last before `nowMs` - kKeepMs, and the least recently seen
  // beyond the bound (kMaxRows). Gives how many rows the bound dropped.
  uint64_t record(const std::vector<names::Sighting>& sightings, int64_t nowMs);
  // Names that stood at some time in [startMs, endMs): seen before its end,
  // standing until its start or later. Most recently seen first.
  std::vector<StoredName> standingIn(int64_t startMs, int64_t endMs);
  // Rows the bound has dropped in this store's life.
  uint64_t droppedForBound();

  const std::filesystem::path& file() const;

 private:
  NamesStore(std::unique_ptr<HostStore> store, int64_t maxRows);
  std::unique_ptr<HostStore> store_;
  int64_t maxRows_;
};

// The store's file name, without ".dat".
inline constexpr char kNamesStoreName[] = "names";

}  // namespace netflowhost
