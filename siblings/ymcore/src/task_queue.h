// The serial task queue: one worker thread per queue, tasks run one at a
// time in posting order.
//
// Lifetime: the last release of a queue lets its worker run what was posted,
// then joins it (or lets it finish on its own when that release came from one
// of its tasks); tasks posted after that release are neither run nor
// released. When the library itself unloads, every queue still alive is
// stopped after its current task and its worker joined; tasks still waiting
// then are neither run nor released, since the modules they belong to may
// already be gone.
#pragma once

#include <cstdint>

#include "ymcore/ymcore.h"

namespace ymcore {

// A new queue with its count at INITIAL_REF, or null when no thread could
// be started.
Ym::TaskQueue* newTaskQueue();

// Waits until every task posted to any queue before the call has run and
// been released; false on time-out.
bool drainTaskQueues(uint32_t timeoutMs);

}  // namespace ymcore
