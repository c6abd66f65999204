// One published list from its JSON text to stored rows, done by hand: the
// text parsed with nlohmann/json (non-throwing, no comments, as the reader
// parses it), the rows built field by field from the parsed values, the
// zone asked of the same IP-geo service, then the three hand-written writes.
#pragma once

#include <cstdint>
#include <string>

#include "baseline/keyed_connection.h"

namespace ipgeo {
class IYmIPGeo;
}

namespace ymbench::baseline {

// Returns the number of increments stored.
size_t ingestText(KeyedConnection& db, const std::string& text, ipgeo::IYmIPGeo* geo, int32_t biasMinutes,
                  uint64_t now);

}  // namespace ymbench::baseline
