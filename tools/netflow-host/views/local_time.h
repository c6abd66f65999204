// Times as the viewer's clock shows them: the process's local time zone
// (TZ on Linux), named on the page so that a printed report stays clear.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace netflowhost {

// "2024-05-01 20:00:03" in local time, for milliseconds since 1970 UTC.
std::string formatLocal(uint64_t ms);
// The zone in effect at `ms`: "CST, UTC+08:00" (abbreviation when the
// system gives one, then the offset).
std::string localZoneName(uint64_t ms);
// "2024-05-01T20:00", the value of an HTML local date-time field.
std::string localInputValue(uint64_t ms);
// Milliseconds since 1970 UTC of a local "YYYY-MM-DDTHH:MM[:SS]"; nullopt
// when the text is not one.
std::optional<uint64_t> parseLocalInput(const std::string& text);

}  // namespace netflowhost
