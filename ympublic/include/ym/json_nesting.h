// A cheap check run before parsing text from outside: a parsed JSON value
// is released recursively, one call per nesting level (in the older library
// releases we also build against), so an absurdly deep text could exhaust
// the stack of the thread that parses it (the host's own thread, or the
// task queue's). Real texts nest two or three levels.
#pragma once

#include <string_view>

namespace ym {

inline constexpr int kMaxJsonNesting = 256;

// True when no bracket nests deeper than `limit` (brackets inside strings
// do not count).
bool jsonNestingWithinLimit(std::string_view text, int limit = kMaxJsonNesting);

}  // namespace ym
