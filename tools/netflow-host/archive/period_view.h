// A user's history by period: one line per hour, day, month or year (or
// the heaviest days), sent, received and their total, for one application
// or all.
//
// The lines come from the archive, filled from the add-in's aggregates by
// the same command, and the detail rows the add-in has not merged yet are
// added by their own stamps. Each line says where it comes from: the
// archive alone (the add-in's database no longer holds that period), the
// database (its aggregates, as this command just read them), both (a
// period across the add-in's oldest row), and whether detail not merged
// yet is in it. A period without rows is a gap, never zeros. The running
// period carries an estimate for its end: what it holds so far, at the
// pace so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive.h"
#include "archive/calendar_periods.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

struct PeriodLine {
  uint64_t start = 0;
  uint64_t end = 0;
  bool gap = true;          // nothing was recorded in it
  Traffic traffic;          // archived aggregates and unmerged detail
  uint64_t unmergedBytes = 0;  // the part of the bytes not merged yet
  uint64_t hours = 0;       // hours of aggregates in it
  bool fromArchive = false;    // holds hours the add-in no longer keeps
  bool fromDatabase = false;   // holds hours the add-in still keeps
  bool running = false;     // holds now
  std::optional<Traffic> estimate;  // running: the whole period at the pace so far
};

struct PeriodView {
  std::string user;
  std::optional<std::string> app;  // empty: every application
  PeriodKind kind = PeriodKind::Day;
  std::optional<size_t> top;       // the heaviest days, heaviest first
  uint64_t start = 0;              // the first period's start
  uint64_t end = 0;                // the last period's end
  uint64_t now = 0;
  // The add-in's oldest aggregate hour: periods before it come from the
  // archive alone. 0: the add-in holds none.
  uint64_t databaseFrom = 0;
  std::vector<PeriodLine> lines;   // oldest first, or heaviest first with top
  std::string archiveNote;         // how the archive stood: opened, rebuilt, unavailable (why)
};

// The range a view shows when --from and --to are not given: 48 hours, 31
// days, 12 months, every year the archive holds; the top days look at every
// day the archive holds.
struct PeriodRequest {
  PeriodKind kind = PeriodKind::Day;
  std::optional<size_t> top;
  std::optional<std::string> app;
  std::optional<uint64_t> from;
  std::optional<uint64_t> to;
};

PeriodView collectPeriods(Archive& archive, ymnetflowaction::AppNetflowAction& facade, const std::string& user,
                          const PeriodRequest& request, uint64_t now);

// The user's total over the view's lines (estimates left out).
Traffic periodTotal(const PeriodView& view);

// "archive", "database", "archive+database", "" for a gap.
std::string periodSource(const PeriodLine& line);

nlohmann::json periodJson(const PeriodView& view);
std::string periodCsv(const PeriodView& view);
// Lines of at most 80 columns.
std::string periodText(const PeriodView& view);

}  // namespace netflowhost
