// Waiting for the product's threads: the user centre's and the notification
// centre's observers, then the add-in's task queue.
#pragma once

#include <cstdint>

namespace netflowhost {

inline constexpr uint32_t kSettleTimeoutMs = 30000;

// Delivers what the centres posted so far and runs every task posted as a
// result, including the tasks those tasks post (a start posts a file pass
// and a merge). False when something did not finish in time.
bool settle(uint32_t timeoutMs = kSettleTimeoutMs);

}  // namespace netflowhost
