// The report a product's user interface shows: per application its
// totals, its top remote names with zones and ports, and its traffic trend,
// read through one query session.
//
// Aggregates are written by the merge; until then the traffic of the range
// lives only in detail rows. The totals add both: the aggregates (the
// summaries and the per-domain aggregate rows of the facade) and the detail
// rows the facade still returns that no merge has covered yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/trend_layout.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// Traffic of detail rows that no merge has covered yet.
struct Unmerged {
  uint64_t rows = 0;
  uint64_t sendFlow = 0;
  uint64_t recvFlow = 0;
  uint64_t duration = 0;
  uint64_t count = 0;  // distinct connections
};

struct DomainLine {
  std::string domain;
  ymnetflowaction::DomainActionSummary summary{};  // merged and unmerged together
  Unmerged unmerged;
  std::vector<std::string> zones;  // distinct, in the order first seen
  // Host names the application's own traffic gave this address in the
  // range, most recently seen first (report/peer_names.h); never stored
  // by the add-in, whose domain is the address.
  std::vector<std::string> names;
};

// One bucket of a trend: the bytes sent and received in [start, end).
struct TrendBucket {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t flow = 0;
};

struct AppLine {
  std::string id;
  std::string name;
  ymnetflowaction::AppActionSummary summary{};  // merged and unmerged together
  Unmerged unmerged;
  // No size was measured before the range: app_inc and data_inc are then
  // the sizes measured in it, not their growth.
  bool sizesFromZero = false;
  std::vector<DomainLine> domains;  // busiest first
  std::vector<TrendBucket> trend;  // the report's buckets, in time order
  // What the trend's bytes come from: aggregates (stamped at the merge that
  // wrote them) and detail rows not merged yet (stamped when they flowed).
  bool trendFromMerges = false;
  bool trendFromDetail = false;
};

struct Report {
  std::string user;
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<AppLine> apps;  // busiest first
  BucketSize bucketSize = BucketSize::Even;  // what each trend bucket covers
  std::string trendNote;      // where the trend comes from, when not the range itself
  // --host: only the peers this pattern matches are listed (the
  // applications' totals and trends stay those of all their peers).
  std::string hostPattern;
};

// Applications with aggregate or detail rows in [start, end), or only
// `onlyApp` when given. The facade names an application only through the
// application centre, so a reader first lets the centre answer every id
// (recorded_apps.h); an application the centre has no name for shows under
// its id.
//
// Every application's trend has the same buckets (trend_layout.h): hours
// across a day, days across a week, or hours across a week when all of its
// traffic lies within two days. A bucket holds the aggregates stamped in it
// (a merge stamps its rows with its own time) and the unmerged detail rows
// stamped in it, so the buckets add up to the application's totals.
Report collectReport(ymnetflowaction::AppNetflowAction& facade, const std::string& user, uint64_t start,
                     uint64_t end, const std::optional<std::string>& onlyApp);

// The footnotes of the marks every view of a report shows: "+" after an
// application's row, "*" after its sizes.
inline constexpr const char* kUnmergedNote =
    "The totals include detail not merged into aggregates yet; its privacy accesses (PASS, BLOCK) are counted at "
    "the next merge.";
inline constexpr const char* kSizesFromZeroNote =
    "No size was measured before the range: install and data show the sizes measured in it, not their growth.";

// What the buckets of `app` mean, true of its range alone.
std::string trendCaption(const AppLine& app);

// A detail row as the readers need it.
struct DetailRow {
  uint64_t timestamp;
  uint64_t sendFlow;
  uint64_t recvFlow;
  uint64_t duration;
  std::string domain;
  std::string connection;  // the merge tells domain connections apart by this
  std::string zone;
};

// Detail rows of the application in [start, end) that no merge has
// covered, as far as the range's aggregates go.
std::vector<DetailRow> unmergedRows(ymnetflowaction::AppNetflowAction& facade, const std::string& appId,
                                    uint64_t start, uint64_t end);

// Every application with aggregate or detail rows at any time, in the
// order the facade lists them.
std::vector<std::string> applicationsWithRows(ymnetflowaction::AppNetflowAction& facade);

// The detail rows of `appId` in [start, end) that no merge has covered
// yet (as the report finds them), each with its stamp and bytes.
struct UnmergedFlow {
  uint64_t timestamp = 0;
  uint64_t sendFlow = 0;
  uint64_t recvFlow = 0;
};
std::vector<UnmergedFlow> unmergedFlows(ymnetflowaction::AppNetflowAction& facade, const std::string& appId,
                                        uint64_t start, uint64_t end);

// True when any application has traffic not merged yet.
bool hasUnmerged(const Report& report);
bool hasSizesFromZero(const Report& report);

nlohmann::json reportJson(const Report& report);

}  // namespace netflowhost
