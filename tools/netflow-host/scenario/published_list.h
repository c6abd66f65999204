// The producer's side of the increment list: one JSON text under a fixed
// key of the machine-wide key-value store.
#pragma once

#include <cstddef>
#include <string>

#include "ymcore_control.h"

namespace netflowhost {

inline constexpr char kNetflowStore[] = "com.tarnwick.netflow";
inline constexpr char kNetflowListKey[] = "netflow-realtime-list-inc";
// The longest text the store takes under one key.
inline constexpr size_t kMaxPublishedListBytes = YMCORE_STORE_TEXT_MAX;

// False when the store refused the text.
bool publishList(const std::string& text);
// Removes the list, so that a session starts without a stale one.
void clearPublishedList();

}  // namespace netflowhost
