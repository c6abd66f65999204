/*
 * Fills in the merge user, the history time and the user's watermark only where they are still
 * empty or 0, so a repeated start keeps the values already stored.
 */
#include "addin/start_settings.h"

#include "host/settings.h"
#include "ym/clock.h"

namespace ymnetflowaction {

int64_t initialiseSettingKeys(const std::string& userId) {
  if (settings::readString(settings::kMergeUserIdKey, std::string()).empty()) {
    settings::writeString(settings::kMergeUserIdKey, userId);
  }
  if (settings::readInt64(settings::kLastHistoryStatTimeKey, 0) == 0) {
    settings::writeInt64(settings::kLastHistoryStatTimeKey, ym::nowMs());
  }
  const int64_t now = ym::nowMs();
  const std::string watermark = settings::watermarkKey(userId);
  // A new watermark and the returned time are the same clock reading.
  if (settings::readInt64(watermark, 0) == 0) settings::writeInt64(watermark, now);
  return now;
}

}  // namespace ymnetflowaction
