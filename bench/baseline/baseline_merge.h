// The merge by hand: its aggregates computed by GROUP BY statements (the
// expected rows of a window), and a one-pass merge that does the add-in's
// reads, inserts and deletes as plainly as is correct.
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

// The plain one-pass merge of [start, end) for `knownApps`: the retention
// cut over every table, then in one transaction one read of the window's
// detail rows, grouped in memory by application and by application and
// domain, the application and domain rows stamped end - 1, and the delete
// of the detail rows stamped before end - 1.
// Seconds each step of mergeOnePass took.
struct OnePassSteps {
  double retention = 0, reading = 0, inserting = 0, deleting = 0;
};

void mergeOnePass(KeyedConnection& db, const std::set<std::string>& knownApps, MergeWindow window,
                  uint64_t retentionCutoff, OnePassSteps* steps = nullptr);

// Every aggregate row as "appid [domain] send recv duration count", sorted:
// what two merges of the same window must agree on.
std::vector<std::string> aggregateRows(KeyedConnection& db);

}  // namespace ymbench::baseline
