// The archive's scene: the add-in's own facade on a user's database (the
// merge writes it and deletes what is older than seven days), a clock the
// test moves for the whole process, the applications known to the centre,
// and a history the test writes and remembers: detail rows stored, merged
// at the times the test chooses, each row's bytes counted into the hour of
// the merge that covered it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agg_scene.h"
#include "archive/archive.h"
#include "archive/archive_fill.h"
#include "ym/platform/env_wrapper.h"

namespace ymtest {

// The time of the whole process, as the test sets it; today's local
// midnight follows it (the C library's rules for TZ).
class MovedClock final : public ym::os::EnvWrapper {
 public:
  MovedClock() : EnvWrapper(ym::os::env()), scoped_(*this) {}
  int64_t nowMs() override { return now_; }
  int64_t localMidnightSeconds() override;
  void set(uint64_t ms) { now_ = static_cast<int64_t>(ms); }
  uint64_t now() const { return static_cast<uint64_t>(now_); }

 private:
  int64_t now_ = 0;
  ym::os::ScopedEnv scoped_;
};

// A local time, by the C library's own rules, for the test's figures.
uint64_t localMs(int year, int month, int day, int hour = 0, int minute = 0);
// The local midnight that starts the day of `ms`, and the first of its month.
uint64_t localDayOf(uint64_t ms);
uint64_t localMonthOf(uint64_t ms);

struct Figures {
  uint64_t sent = 0, received = 0, connections = 0;
  uint64_t total() const { return sent + received; }
};

class ArchiveScene : public AggScene {
 protected:
  static inline const std::vector<std::string> kApps = {"com.example.browser", "com.example.mail",
                                                         "com.example.player"};
  static inline const std::string kZone = "Bayern";

  void SetUp() override;
  void TearDown() override;

  // Stores one window of traffic stamped `at` (each application two
  // connections: one to a name in kZone, one to a name in no known zone),
  // with bytes drawn from `seed`. Remembered as unmerged until `merge`.
  void storeTraffic(uint64_t at, uint64_t seed);
  // Moves the clock to `at` and merges as the add-in does (its retention
  // included); the detail stored since the last merge counts into the hour
  // of `at`.
  void mergeAt(uint64_t at);
  // Opens the archive store as a command does, fills it through a read-only
  // session, and closes both.
  netflowhost::FillResult fillAt(uint64_t at);
  std::unique_ptr<netflowhost::Archive> openArchive();
  // A read-only session on the user's database, as the readers open it.
  std::unique_ptr<ymnetflowaction::YmAppNetflowAction> readingSession();

  // What the test stored, merged, by the merge's stamp; per application and
  // per (application, zone); and what is still unmerged.
  struct Merged {
    uint64_t stamp;
    std::string app;
    std::string zone;
    Figures figures;
  };
  std::vector<Merged> merged_;
  std::vector<Merged> unmerged_;  // stamp: the detail row's own
  // Sums of `rows` whose stamp lies in [from, to), for one application or all.
  static Figures sum(const std::vector<Merged>& rows, uint64_t from, uint64_t to, const std::string& app = "",
                     const std::optional<std::string>& zone = std::nullopt);

  std::unique_ptr<MovedClock> clock_;
  netflowhost::ZoneCache zones_;
  std::filesystem::path databaseFile_;

 private:
  std::vector<Merged> pending_;
  uint64_t rowNumber_ = 0;
};

}  // namespace ymtest
