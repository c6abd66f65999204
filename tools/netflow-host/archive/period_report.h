// `report --hours`, `--days`, `--months`, `--years` and `--top N`: the
// history by period, and the page and web view of all four kinds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/period_view.h"
#include "command_line/arguments.h"
#include "commands.h"

namespace netflowhost {

// The period kind the command line asks for; nullopt when it asks for none
// (the ordinary report). UsageError when it asks for two.
std::optional<PeriodRequest> periodRequestOf(const CommandLine& line, uint64_t now);

// Prints (or writes with --html) the view of `request` for `history`.
int reportPeriods(const CommandLine& line, const UserHistory& history, const PeriodRequest& request, uint64_t now);

// The four views of the page (hours, days, months, years), over `request`'s
// range where it has one, read afresh for `history`.
std::vector<PeriodView> pageViews(const UserHistory& history, const PeriodRequest& request, uint64_t now);

}  // namespace netflowhost
