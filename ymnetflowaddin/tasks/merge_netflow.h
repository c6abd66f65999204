// The merge: folds the detail rows of one window into per-application and
// per-application-per-domain aggregates, applies the seven-day retention,
// and advances the user's watermark, which is where the next window starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ymnetflowaction {

class YmAppNetflowAction;

// Application id -> number of privacy events.
using PrivacyCounts = std::map<std::string, int32_t>;
// Adds the events of one action status in [from, to] (both inclusive).
using PrivacyCounter = std::function<void(PrivacyCounts& counts, int status, int64_t from, int64_t to)>;

inline constexpr int kPrivacyPassed = 3;
inline constexpr int kPrivacyBlocked = 4;

// One merge with the window [watermark, end). `userId` and `facade` are the
// current user and the add-in's own facade (either missing: logged, nothing
// changes). The window's aggregates and the deletion of its detail are one
// commit, and the aggregates' stamp records the window in the database, so
// a merge cut short at any point, the watermark's write included, counts
// no window twice and loses none. A database error leaves as an exception
// before anything of the window is committed, so the next merge covers it
// again.
void mergeNetflows(const std::string& userId, YmAppNetflowAction* facade, int64_t end,
                   const PrivacyCounter& countPrivacy);

// Rows stamped before this are deleted: today's local midnight less seven days.
int64_t retentionCutoffMs();

}  // namespace ymnetflowaction
