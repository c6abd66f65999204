// The demo's session: a user signed in, the add-in started, increments
// published twice a second, privacy events and grown folders halfway, a
// merge and a restart, and the history read back through query sessions.
#pragma once

#include <cstdint>
#include <ostream>

#include "process/product_home.h"
#include "report/report.h"

namespace netflowhost {

// The security seed of the demo's home.
inline constexpr char kDemoSeed[] = "S-1-5-21-4242";

// Plays the session in `where` (entered here) with `seconds` of
// increments, saying what it does on `notes`, and gives its report: the
// totals as read after the merge and the restart, the trends as the live
// view showed them before the merge. RunError when the add-in's queue does
// not finish a step or the key-value store refuses a list.
Report playDemoSession(const ProductHome& where, uint64_t seconds, std::ostream& notes);

}  // namespace netflowhost
