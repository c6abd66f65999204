// The merge's aggregates computed by hand-written SQL: GROUP BY over the
// window's detail rows, then the same inserts as the add-in's merge (one
// transaction per table).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "baseline/keyed_connection.h"

namespace ymbench::baseline {

struct MergeWindow {
  uint64_t start = 0;  // inclusive
  uint64_t end = 0;    // exclusive
};

// Aggregates [start, end) for the applications in `knownApps` and inserts
// the application and domain rows stamped end - 1. With `withDeletes` it
// also runs the add-in's deletes: the retention cut over every table, then
// the detail rows before end - 1.
void mergeBySql(KeyedConnection& db, const std::set<std::string>& knownApps, MergeWindow window,
                uint64_t retentionCutoff, bool withDeletes);

// Every aggregate row as "appid [domain] send recv duration count", sorted:
// what two merges of the same window must agree on.
std::vector<std::string> aggregateRows(KeyedConnection& db);

}  // namespace ymbench::baseline
