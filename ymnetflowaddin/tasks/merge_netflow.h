// The merge: folds the detail rows of one window into per-application and
// per-application-per-domain aggregates, applies the seven-day retention,
// and advances the user's watermark, which is where the next window starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ymnetflowaction {

class YmAppNetflowAction;
struct NetflowActionModel;
struct NetflowFlowView;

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

// The remote name, then pid, prot, local and remote port, then both
// addresses: one text per connection of one domain, link time left out.
std::string domainConnectionKey(const NetflowActionModel& row);

// Both connection keys of one row, byte for byte those of connectionKey and
// domainConnectionKey, built in a buffer this object keeps: no allocation
// once it has grown to the longest row. The part both keys end with (pid,
// prot, ports, addresses) is built once per row, and each key's own start
// is written just before it.
class ConnectionKeyTexts {
 public:
  // Builds the shared part of `row`'s keys; the row's texts must stay valid
  // while its keys are asked for.
  void setRow(const NetflowFlowView& row);
  // Each text is valid until the next call on this object.
  std::string_view connectionKey();
  std::string_view domainConnectionKey();

 private:
  std::vector<char> buffer_;
  size_t tailAt_ = 0;  // room for the longer of the two starts lies before it
  size_t tailSize_ = 0;
  uint64_t linkTime_ = 0;
  std::string_view domain_;
};

// Rows stamped before this are deleted: today's local midnight less seven days.
int64_t retentionCutoffMs();

}  // namespace ymnetflowaction
