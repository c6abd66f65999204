// The add-in's persistent settings in the product's key-value store.
//
// Every access resolves the store afresh; a missing library, export or
// store counts as a failed access: reads give their default, writes are
// skipped.
#pragma once

#include <cstdint>
#include <string>

namespace ymnetflowaction::settings {

std::string readString(const std::string& key, const std::string& fallback);
int64_t readInt64(const std::string& key, int64_t fallback);
// The store's result; false on a failed access.
bool writeInt64(const std::string& key, int64_t value);
void writeString(const std::string& key, const std::string& value);

// The keys of the add-in.
inline const char* const kMergeUserIdKey = "netflow_merge_userid";
inline const char* const kLastHistoryStatTimeKey = "netflow-last_history_stat_time";
// The per-user merge watermark: the user id followed by this suffix.
inline const char* const kWatermarkSuffix = "_netflow_timestamp";

inline std::string watermarkKey(const std::string& userId) { return userId + kWatermarkSuffix; }

}  // namespace ymnetflowaction::settings
