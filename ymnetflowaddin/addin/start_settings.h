// The settings keys a start task makes sure of before any work begins.
#pragma once

#include <cstdint>
#include <string>

namespace ymnetflowaction {

// Gives "netflow_merge_userid" the user `userId` when it holds no text,
// "netflow-last_history_stat_time" the current time when it is 0 or missing,
// and the user's watermark key the current time when it is 0 or missing. A
// stored value is never replaced. Returns the time taken for the watermark,
// which is where the start task's merge window ends.
int64_t initialiseSettingKeys(const std::string& userId);

}  // namespace ymnetflowaction
