// The producer's side of the increment list: one JSON text under a fixed
// key of the machine-wide key-value store.
#pragma once

#include <string>

namespace netflowhost {

inline constexpr char kNetflowStore[] = "com.tarnwick.netflow";
inline constexpr char kNetflowListKey[] = "netflow-realtime-list-inc";

// False when the store refused the text.
bool publishList(const std::string& text);
// Removes the list, so that a session starts without a stale one.
void clearPublishedList();

}  // namespace netflowhost
